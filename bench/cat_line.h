/* The CAT line as the C floors open it: read-write, no controlling terminal, raw, 4800 baud,
 * 8 data bits, two stop bits, receiver on, modem lines ignored. Returns the descriptor or -1. */
#ifndef CATDECK_BENCH_CAT_LINE_H
#define CATDECK_BENCH_CAT_LINE_H

#include <fcntl.h>
#include <termios.h>

static inline int open_cat_line(const char* path) {
  const int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  struct termios t;
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B4800);
  t.c_cflag |= CSTOPB | CLOCAL | CREAD;
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

#endif
