/* The least a one-shot sender can do: open the port, set 4800 8N2 raw, write the five bytes of
 * a set-frequency frame, wait until they have left (tcdrain), close. The yardstick for
 * catdeck-send, which does the same and, on top, takes the lock file, restores the line and
 * reads its command line. */
#include "cat_line.h"

#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: minimal_send PORT\n");
    return 2;
  }
  const int fd = open_cat_line(argv[1]);
  if (fd < 0) return 1;
  const unsigned char frame[5] = {0x14, 0x57, 0x25, 0x00, 0x01};
  const int ok = write(fd, frame, sizeof frame) == (ssize_t)sizeof frame && tcdrain(fd) == 0;
  close(fd);
  return ok ? 0 : 1;
}
