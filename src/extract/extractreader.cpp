#include "extract/extractreader.h"
