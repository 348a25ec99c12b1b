// Planted: vorn-cli must not use the desktop program's widgets.
#include "desktop/shell/main_frame.h"
