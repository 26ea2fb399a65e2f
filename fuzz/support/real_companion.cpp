// The shipped companion's trimming and package release, compiled into the
// fuzz companion; the trimming under another name so that the double can
// count and wrap it.
#include "viqc.h"

#define viqc_trim_string viqc_real_trim_string
#include "viqc_trim_string.cpp"
#undef viqc_trim_string

#include "viqc_release_package.cpp"
