/*
 * Passes PaymentTexts and its entry list to the shared describe include.
 */
#include "sdk/payment/payment_texts.h"

#define GS_VIEW_CLASS PaymentTexts
#define GS_VIEW_ENTRIES "sdk/payment/payment_ui_text_entries.inc"
#include "sdk/base/table_view_describe.inc"
