/*
 * Checks receipt signing and decoding by round trips and by damaging signed text in known places.
 * The damage cases start from one correctly signed byte string and change it so that a particular
 * check in the decoder is the first to fail. The shape cases are signed with the right key, so
 * they get past the signature and reach the payload rules.
 */
#include "platform/storekit/receipt.h"

#include <gtest/gtest.h>

#include "platform/foundation/base64.h"

namespace platform::storekit {
namespace {

const Receipt kReceipt{"com.example.game",
                       {{"t1", "gems_100", "0.99", "USD", "2026-12-19T10:30:00Z"},
                        {"t2", "gems_500", "4.99", "USD", "2026-12-19T10:31:00Z"}}};

TEST(Receipt, ASignedReceiptReadsBackWithItsKeyOnly) {
  const std::string text = encodeReceipt(kReceipt, "key-1");
  DecodedReceipt read = decodeReceipt(text, "key-1");
  ASSERT_TRUE(read.receipt);
  EXPECT_EQ(*read.receipt, kReceipt);
  // Asserted rather than expected, because the next line dereferences the result.
  ASSERT_NE(read.receipt->find("t2"), nullptr);
  EXPECT_EQ(read.receipt->find("t2")->price, "4.99");
  EXPECT_EQ(read.receipt->find("t3"), nullptr);
  EXPECT_EQ(decodeReceipt(text, "key-2").fault, ReceiptFault::badSignature);
}

TEST(Receipt, DamagedTextsAreRefusedWithTheirReason) {
  const std::string bytes = signReceipt(kReceipt, "k");
  std::string flipped = bytes;
  // Byte 12 lies in the payload, after the 8 header bytes, so the frame still fits and only the
  // signature can fail.
  flipped[12] ^= 1;
  std::string longer = bytes + "x";
  // Six bytes hold the mark but not a whole frame; dropping the last byte leaves less than the
  // declared length needs, and an added byte leaves more.
  struct Case {
    std::string text;
    ReceiptFault fault;
  } cases[] = {
      {"not base64!", ReceiptFault::notBase64},
      {"", ReceiptFault::truncated},
      {base64Encode(bytes.substr(0, 6)), ReceiptFault::truncated},
      {base64Encode(bytes.substr(0, bytes.size() - 1)), ReceiptFault::truncated},
      {base64Encode("XXXX" + bytes.substr(4)), ReceiptFault::unknownFormat},
      {base64Encode(longer), ReceiptFault::unknownFormat},
      {base64Encode(flipped), ReceiptFault::badSignature},
  };
  for (const Case& c : cases) {
    DecodedReceipt read = decodeReceipt(c.text, "k");
    EXPECT_FALSE(read.receipt) << c.text;
    EXPECT_EQ(read.fault, c.fault) << c.text << ": " << receiptFaultText(read.fault);
  }
}

TEST(Receipt, ASignedPayloadOfTheWrongShapeIsABadPayload) {
  // Signed correctly, but not what a receipt holds.
  Receipt noId{"b", {{"", "p", "1", "USD", "d"}}};
  EXPECT_EQ(decodeReceipt(encodeReceipt(noId, "k"), "k").fault, ReceiptFault::badPayload);
  Receipt noProduct{"b", {{"t", "", "1", "USD", "d"}}};
  EXPECT_EQ(decodeReceipt(encodeReceipt(noProduct, "k"), "k").fault, ReceiptFault::badPayload);
  Receipt none{"b", {}};
  // An empty list is still a list, so the decoder's loop over the transactions simply does not
  // run.
  ASSERT_TRUE(decodeReceipt(encodeReceipt(none, "k"), "k").receipt) << "a receipt without purchases is valid";
}

}  // namespace
}  // namespace platform::storekit
