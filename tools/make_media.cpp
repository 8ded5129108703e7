// make_media DIR: writes the stand-in scene pictures into DIR.
#include <cstdio>

#include "platform/console.h"
#include "tools/media_maker.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        platform::console_write("usage: make_media DIR\n");
        return 2;
    }
    return media::make_media(argv[1]);
}
