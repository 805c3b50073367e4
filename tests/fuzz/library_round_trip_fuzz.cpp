// Fuzz target: a library text read, written through the library's writers and the tests'
// composer, read again and written again must give the same text both times.
#include "round_trip.h"

#include "../glimmora/text_composer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    gmr_fuzz::check_round_trip(data, size, text_composer::LibraryInto);
    return 0;
}
