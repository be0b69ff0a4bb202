#include "CorvidPDFLibrary1211.h"
