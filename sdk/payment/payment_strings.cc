/*
 * Passes PaymentStrings and its entry list to the shared describe include.
 */
#include "sdk/payment/payment_strings.h"

#define GS_VIEW_CLASS PaymentStrings
#define GS_VIEW_ENTRIES "sdk/payment/payment_string_entries.inc"
#include "sdk/base/table_view_describe.inc"
