/*
 * RcModule.h - the contract between a host application and the
 * QuorvelClient remote-control module (QuorvelClient.RcModule).
 *
 * A host:
 *   1. loads the module (LoadLibrary) and finds the four exports by name;
 *   2. calls RcGetInfo with an RcModuleInfo naming its window and its
 *      settings file, before any other export;
 *   3. calls RcStart, and RcShowDialog when the user asks for the options;
 *   4. handles RC_BUTTON_MESSAGE with wParam RC_BUTTON_EVENT in the window
 *      procedure of hwndNotify: lParam points at the button name, 8-bit
 *      ANSI text, which the host reads or copies while it handles the
 *      message (the module reuses the text after 15 further buttons);
 *   5. calls RcStop before it unloads the module (it may block up to 5 s).
 * The exports are called from one host thread at a time.
 */
#ifndef QUORVEL_RC_MODULE_H
#define QUORVEL_RC_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
typedef HWND RcWindow;
typedef WCHAR RcWideChar;
#define RC_CALL __cdecl
#else
/* Native builds of the portable core use the same record with host types. */
typedef void *RcWindow;
typedef uint16_t RcWideChar;
#define RC_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One byte: 1 true, 0 false. */
typedef uint8_t RcBool;

/* The button message: posted to hwndNotify for every accepted button. */
#define RC_BUTTON_MESSAGE 0x0400u /* WM_USER */
#define RC_BUTTON_EVENT 0x01023004u

/* The smallest cbSize RcGetInfo accepts. */
#define RC_MODULE_INFO_SIZE 212u
#define RC_DISPLAY_NAME_CHARS 100

/* Owned by the host and passed by pointer to RcGetInfo. */
typedef struct RcModuleInfo {
  uint32_t cbSize;             /* in: at least RC_MODULE_INFO_SIZE */
  RcWindow hwndNotify;         /* in: receives the button messages */
  const RcWideChar *settingsPath; /* in: UTF-16 INI path, or NULL */
  RcWideChar displayName[RC_DISPLAY_NAME_CHARS]; /* out */
} RcModuleInfo;

#if defined(_WIN32) && !defined(_WIN64)
/* The layout is fixed for 32-bit hosts. */
#ifdef __cplusplus
static_assert(sizeof(RcModuleInfo) == 212, "RcModuleInfo is 212 bytes");
static_assert(offsetof(RcModuleInfo, cbSize) == 0, "cbSize at 0");
static_assert(offsetof(RcModuleInfo, hwndNotify) == 4, "hwndNotify at 4");
static_assert(offsetof(RcModuleInfo, settingsPath) == 8, "settingsPath at 8");
static_assert(offsetof(RcModuleInfo, displayName) == 12, "displayName at 12");
#else
_Static_assert(sizeof(RcModuleInfo) == 212, "RcModuleInfo is 212 bytes");
_Static_assert(offsetof(RcModuleInfo, hwndNotify) == 4, "hwndNotify at 4");
_Static_assert(offsetof(RcModuleInfo, settingsPath) == 8, "settingsPath at 8");
_Static_assert(offsetof(RcModuleInfo, displayName) == 12, "displayName at 12");
#endif
#endif

/* Ordinals 1 to 4 of the export table, all with the C calling convention. */
RcBool RC_CALL RcGetInfo(RcModuleInfo *info);
void RC_CALL RcShowDialog(RcWindow parent);
RcBool RC_CALL RcStart(void);
void RC_CALL RcStop(void);

/* Pointer types for hosts that bind the exports with GetProcAddress. */
typedef RcBool(RC_CALL *RcGetInfoFn)(RcModuleInfo *info);
typedef void(RC_CALL *RcShowDialogFn)(RcWindow parent);
typedef RcBool(RC_CALL *RcStartFn)(void);
typedef void(RC_CALL *RcStopFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_RC_MODULE_H */
