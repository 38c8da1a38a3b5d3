/* A library whose debug information the build moves into a separate file
   named by its .gnu_debuglink: the call-stack tests resolve its frames. */
#include <stdint.h>

const int vx_split_debug_call_line = __LINE__ + 4;
volatile int vx_split_debug_calls = 0;

__attribute__((noinline)) void vx_split_debug_call(void (*callback)(void)) {
  callback();
  vx_split_debug_calls = vx_split_debug_calls + 1;
}
