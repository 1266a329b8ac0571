// The program that makes one sheet page for Quillmoor (model/sheet/SheetWorker.h):
// it reads the style sheet and the character on descriptor 3 and writes the
// page, or why there is none, on descriptor 4.

#include "model/sheet/SheetWorker.h"

int main() {
    return ServeSheetPage(3, 4);
}
