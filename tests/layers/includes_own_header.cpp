// The same library's own header builds: a probe that fails for another
// reason would prove nothing.
#include KOLVO_PROBE_HEADER
