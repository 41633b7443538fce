/* Resource and control ids, shared by the resource scripts and the code. */
#ifndef QUORVEL_RESOURCE_IDS_H
#define QUORVEL_RESOURCE_IDS_H

#define IDD_OPTIONS 2003

#define IDC_APPLY 1110
#define IDC_HOST 1122
#define IDC_PORT 1123
#define IDC_DELAY1 1132
#define IDC_DELAY2 1133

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
