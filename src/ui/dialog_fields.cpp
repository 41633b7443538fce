// Map: the number fields and their ranges; one field read whole; the four.
#include "ui/dialog_fields.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "resource_ids.h"
#include "settings/setting_number.h"

namespace {

// Host is read with a count of 199: at most 198 characters and the NUL.
const uint32_t kHostFieldCount = kHostSize - 1;
// A number field is read whole: text this long or longer is no number the
// file takes, and is said to be too long rather than cut.
const uint32_t kNumberTextSize = 64;
const uint32_t kMessageSize = 512;
const int32_t kPortMin = 1;
const int32_t kPortMax = 65535;

struct NumberField {
  uint32_t controlId;
  const char *label; // as the dialog names it
  const char *key;   // as the file names it
  int32_t min, max;
};

const NumberField kNumberFields[] = {
    {IDC_PORT, "Port", "Port", kPortMin, kPortMax},
    {IDC_DELAY1, "Delay after first", "Delay1", INT32_MIN, INT32_MAX},
    {IDC_DELAY2, "Delay after next two events", "Delay2", INT32_MIN,
     INT32_MAX},
};

void Refuse(PlatDialog dialog, const NumberField &field, const char *text,
            bool tooLong) {
  char message[kMessageSize];
  const int shown = tooLong ? 24 : static_cast<int>(strlen(text));
  if (field.min == INT32_MIN)
    snprintf(message, sizeof message,
             "%s (%s) must be a whole number of milliseconds from %d to %d "
             "(a negative one holds back every repeat); \"%.*s%s\" is not "
             "one.\n\nNothing was saved.",
             field.label, field.key, field.min, field.max, shown, text,
             tooLong ? "..." : "");
  else
    snprintf(message, sizeof message,
             "%s must be a whole number from %d to %d; \"%.*s%s\" is not "
             "one.\n\nNothing was saved.",
             field.label, field.min, field.max, shown, text,
             tooLong ? "..." : "");
  PlatShowMessage(dialog, kDialogMessageCaption, message);
  PlatDialogFocus(dialog, field.controlId);
}

} // namespace

bool ReadDialogFields(PlatDialog dialog, StoredSettings *typed) {
  PlatDialogGetText(dialog, IDC_HOST, typed->host, kHostFieldCount);
  int32_t *const values[] = {&typed->port, &typed->delay1, &typed->delay2};
  for (uint32_t i = 0; i < 3; ++i) {
    const NumberField &field = kNumberFields[i];
    char text[kNumberTextSize] = {};
    PlatDialogGetText(dialog, field.controlId, text, kNumberTextSize);
    const bool tooLong = strlen(text) + 1 >= kNumberTextSize;
    if (tooLong ||
        !ParseSettingNumber(text, field.min, field.max, values[i])) {
      Refuse(dialog, field, text, tooLong);
      return false;
    }
  }
  return true;
}
