/*
 * Each helper works on a dialog handle through window messages, so it can run on a thread other
 * than the dialog's. WithDialog ties them together: its caller blocks in showDialog while the
 * driver thread polls for the window, passes it to user and then posts a cancel, which lets
 * showDialog return.
 */
#include "dialog_driver.h"

#include <gtest/gtest.h>

#include <thread>

#include "module_loader.h"
#include "resource_ids.h"
#include "settings/settings_limits.h"

namespace {
const char kCaption[] = QC_OPTIONS_CAPTION;
const DWORD kFindMs = 15000;
const DWORD kFindPollMs = 10;
const DWORD kStatusPollMs = 50;
// Text beyond 511 characters is cut, since the terminating zero takes one place.
const int kFieldChars = 512;
} // namespace

const std::string kDefaultSettingsText =
    std::string("[QuorvelClient]\r\nHost=") + kDefaultHost +
    "\r\nPort=" + std::to_string(kDefaultPort) +
    "\r\nDelay1=" + std::to_string(kDefaultDelay1) +
    "\r\nDelay2=" + std::to_string(kDefaultDelay2) + "\r\n";

const std::vector<std::string> kDefaultFields = {
    kDefaultHost, std::to_string(kDefaultPort), std::to_string(kDefaultDelay1),
    std::to_string(kDefaultDelay2)};

std::string FieldText(HWND dialog, int id) {
  char text[kFieldChars] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// Reads at least once, even with ms 0. A timeout returns the last text without an error, so the
// caller must check the prefix itself.
std::string StatusOnce(HWND dialog, const std::string &prefix, DWORD ms) {
  std::string status;
  const DWORD start = GetTickCount();
  do {
    status = FieldText(dialog, IDC_STATUS);
    if (status.compare(0, prefix.size(), prefix) == 0) break;
    Sleep(kStatusPollMs);
  } while (GetTickCount() - start < ms);
  return status;
}

void SetField(HWND dialog, int id, const char *text) {
  SetDlgItemTextA(dialog, id, text);
}

std::vector<std::string> Fields(HWND dialog) {
  return {FieldText(dialog, IDC_HOST), FieldText(dialog, IDC_PORT),
          FieldText(dialog, IDC_DELAY1), FieldText(dialog, IDC_DELAY2)};
}

void Click(HWND dialog, int id) {
  // The dialog gets the command directly, so even a disabled button's command is delivered.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void WithDialog(std::function<void(HWND)> user) {
  bool found = false;
  std::thread driver([&] {
    HWND dialog = nullptr;
    const DWORD start = GetTickCount();
    // The window exists before its WM_INITDIALOG has filled the fields; a
    // modal dialog is shown only after that, so visible means ready.
    while (((dialog = FindWindowA(nullptr, kCaption)) == nullptr ||
            !IsWindowVisible(dialog)) &&
           GetTickCount() - start < kFindMs)
      Sleep(kFindPollMs);
    found = dialog != nullptr;
    if (!found) return;
    user(dialog);
    if (IsWindow(dialog)) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  Module().showDialog(nullptr);
  // The join comes before found is read, and keeps the locals captured by reference alive while
  // the driver uses them.
  driver.join();
  ASSERT_TRUE(found) << "the dialog did not appear";
  ASSERT_EQ(FindWindowA(nullptr, kCaption), nullptr) << "still open";
}
