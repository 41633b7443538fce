// Drives the module's options dialog as a user would: a second thread finds
// the dialog by its caption, reads and sets its fields and clicks its
// buttons, while the test's thread is inside RcShowDialog.
#pragma once

#include <winsock2.h> // before windows.h, which would bring the old one
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The file the module writes for the documented defaults of Host, Port,
// Delay1 and Delay2 (settings/settings_limits.h) when there were no
// settings, and the fields that show them.
extern const std::string kDefaultSettingsText;
extern const std::vector<std::string> kDefaultFields;

std::string FieldText(HWND dialog, int id);
// The status line once it begins with prefix, or as it was after ms.
std::string StatusOnce(HWND dialog, const std::string &prefix, DWORD ms);
void SetField(HWND dialog, int id, const char *text);
// The four fields as shown: host, port, first delay, second delay.
std::vector<std::string> Fields(HWND dialog);
// Synchronous, like a click: the dialog's thread has handled the command
// when this returns.
void Click(HWND dialog, int id);

// Opens the dialog on this thread and runs user on another one once the
// dialog is up. Whatever user does, the dialog is closed in the end, so a
// failing test cannot leave RcShowDialog waiting. Fails the test when the
// dialog did not appear or stayed open.
void WithDialog(std::function<void(HWND)> user);
