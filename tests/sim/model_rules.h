// README's numbers for the press rules, written down again for the model.
#pragma once

#include <stdint.h>

namespace model {

// "A line is at most 4095 bytes before its line feed."
const size_t kLineMostBytes = 4095;
// "A gap of 10 s or more since a button was last passed on makes its next
// repeat wait Delay1 again."
const uint64_t kRearmMs = 10000;
// "At most 100 buttons a second, with a burst of 100 (a token bucket)":
// counted in tenths of a post, of which one comes each millisecond.
const uint32_t kTenthsPerPost = 10;
const uint32_t kBucketTenths = 100 * kTenthsPerPost;
// "Each load holds at most 2,048 names in 64 KiB (a name takes its length
// plus 3 bytes ...), of which 128 names and 12 KiB are kept for the names
// the hold keys make"; "pages of it (4 KiB each)".
const uint32_t kStoreNames = 2048;
const uint32_t kStoreBytes = 64 * 1024;
const uint32_t kNameOverheadBytes = 3;
const uint32_t kHoldNames = 128;
const uint32_t kHoldBytes = 12 * 1024;
const uint32_t kPageBytes = 4096;

} // namespace model
