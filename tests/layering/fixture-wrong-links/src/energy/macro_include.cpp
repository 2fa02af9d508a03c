// An include up the layers through a macro, which no reading of the text finds.
#define WRITER_HEADER "output/writer.h"
#include WRITER_HEADER
namespace packscan {
int widthSeenBelow() { return writerWidth(); }
}  // namespace packscan
