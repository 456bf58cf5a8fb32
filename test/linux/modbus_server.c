// modbus_server DEVICE UNIT
//
// A Modbus RTU server of libmodbus on DEVICE at 19200 8N1, answering as unit
// UNIT: 100 coils, 100 discrete inputs, 100 holding registers and 100 input
// registers from address 0. Input register i holds 1000 + 7 * i and discrete
// input i is on when i is odd, so that a client can check what it reads
// without writing first. After a request to another unit it waits 100 ms for
// that unit's answer, which it skips, as on a shared bus (libmodbus's own wait
// is 500 ms). It prints "ready" once the port is open and serves
// until it is killed; any error but a frame that fails its check or stops
// short ends it, with the error on stderr.
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>

enum { kCount = 100 };

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: modbus_server DEVICE UNIT\n");
    return 2;
  }
  modbus_t* ctx = modbus_new_rtu(argv[1], 19200, 'N', 8, 1);
  if (ctx == NULL || modbus_set_slave(ctx, atoi(argv[2])) == -1 ||
      modbus_set_response_timeout(ctx, 0, 100000) == -1 || modbus_connect(ctx) == -1) {
    fprintf(stderr, "modbus_server: %s: %s\n", argv[1], modbus_strerror(errno));
    return 1;
  }
  modbus_mapping_t* map = modbus_mapping_new(kCount, kCount, kCount, kCount);
  if (map == NULL) {
    fprintf(stderr, "modbus_server: %s\n", modbus_strerror(errno));
    return 1;
  }
  for (int i = 0; i < kCount; i++) {
    map->tab_input_registers[i] = (uint16_t)(1000 + 7 * i);
    map->tab_input_bits[i] = (uint8_t)(i % 2);
  }
  printf("ready\n");
  fflush(stdout);

  uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
  for (;;) {
    int n = modbus_receive(ctx, query);
    // A request to another unit is 0: not ours to answer.
    if (n > 0) {
      if (modbus_reply(ctx, query, n, map) == -1) break;
    } else if (n == -1 && errno != EMBBADCRC && errno != ETIMEDOUT) {
      break;
    }
  }
  fprintf(stderr, "modbus_server: %s\n", modbus_strerror(errno));
  return 1;
}
