/* Resource and control ids, shared by the resource scripts and the code. */
#ifndef QUORVEL_RESOURCE_IDS_H
#define QUORVEL_RESOURCE_IDS_H

#define IDD_OPTIONS 2003
/* The options dialog's caption, by which a host's programs find it. */
#define QC_OPTIONS_CAPTION "Quorvel client options"

#define IDC_APPLY 1110
#define IDC_HOST 1122
#define IDC_PORT 1123
#define IDC_DELAY1 1132
#define IDC_DELAY2 1133

/* The live view below the four settings. */
#define IDC_STATUS 1201
#define IDC_ROWS 1202
#define IDC_STRIP_TEXT 1203
#define IDC_STRIP 1204
#define IDC_LEARN 1205
#define IDC_LEARN_WRITE 1206
#define IDC_TEST 1207
#define IDC_LEARN_TEXT 1208
#define IDC_PRESS_HEAD 1209
#define IDC_LINES 1210
#define IDC_LINES_HEAD 1211
#define IDC_IN_FORCE 1212

/* The standard buttons, for code that does not see the Windows headers. */
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#endif
