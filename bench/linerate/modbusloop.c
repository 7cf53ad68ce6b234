/* A libmodbus RTU master polling stations FIRST..LAST in turn, each request reading the two
 * channel temperatures (holding registers 0x0028 and 0x0029), keeping the 3.5-character
 * silence after each reply as a master must on a serial line (timed from the reply's return,
 * to the microsecond: an absolute deadline on the monotonic clock).
 *
 *   bench_modbusloop DEVICE RATE FIRST LAST REQUESTS
 *
 * Prints "answered: N" and "seconds: S" over the requests, start-up and connection left out. */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double seconds(const struct timespec *t) {
    return (double)t->tv_sec + (double)t->tv_nsec / 1e9;
}

static void addNs(struct timespec *t, long ns) {
    t->tv_nsec += ns;
    while (t->tv_nsec >= 1000000000L) {
        t->tv_nsec -= 1000000000L;
        ++t->tv_sec;
    }
}

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s DEVICE RATE FIRST LAST REQUESTS\n", argv[0]);
        return 2;
    }
    const int rate = atoi(argv[2]);
    const int first = atoi(argv[3]);
    const int last = atoi(argv[4]);
    const long requests = atol(argv[5]);
    /* 3.5 characters of 10 bits, 1.75 ms above 19200 bit/s. */
    const long silenceNs = rate > 19200 ? 1750000L : (long)(3.5 * 10 * 1e9 / rate);

    modbus_t *ctx = modbus_new_rtu(argv[1], rate, 'N', 8, 1);
    if (!ctx || modbus_connect(ctx) != 0) {
        fprintf(stderr, "cannot open %s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    modbus_set_response_timeout(ctx, 1, 0);
    long answered = 0;
    uint16_t values[2];
    struct timespec start, quietAt, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    quietAt = start;
    for (long i = 0; i < requests; ++i) {
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &quietAt, NULL);
        modbus_set_slave(ctx, first + (int)(i % (last - first + 1)));
        if (modbus_read_registers(ctx, 0x0028, 2, values) == 2)
            ++answered;
        clock_gettime(CLOCK_MONOTONIC, &quietAt);
        addNs(&quietAt, silenceNs);
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &quietAt, NULL);
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("answered: %ld\nseconds: %.6f\n", answered, seconds(&end) - seconds(&start));
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
