// Bytecode programs shared by the interpreter's tests and its benchmark:
// recursion, loops over locals, string building, calls through a table of
// scripts, scripts that end without a return, script_execute, deep recursion
// and the call stack from bytecode. Assembled with datawin::AssembleGame.
#pragma once

// Scripts are numbered by their position in this text, and call_table adds (i and 3) to arg.0 to
// pick its callee, so add1 to add4 must stay adjacent and in this order; given add1's index, four
// rounds add 10 and the million rounds add 2500000. Arguments are pushed last first, so
// via_execute, given join's index, passes "x" and then "y". In fused the factors keep the three
// results apart: s ends at 1500, m at -2993 and t at 1998, which makes 199770071500. Labels belong
// to one script, so loop and done may appear again in another.
inline constexpr const char* kVMPrograms = R"(
.script fib args=1 flags=4
  push.v arg.0
  push.i 2
  set.i.v lt
  bf recurse
  push.v arg.0
  ret.v
recurse:
  push.v arg.0
  push.i 1
  sub.i.v
  call fib 1
  push.v arg.0
  push.i 2
  sub.i.v
  call fib 1
  add.v.v
  ret.v

.script sum_to args=1 locals=2
  push.i 0
  conv.i.v
  pop.v.v local.i
  push.d 0
  conv.d.v
  pop.v.v local.s
loop:
  pushloc i
  push.v arg.0
  set.v.v lt
  bf done
  pushloc s
  pushloc i
  add.v.v
  pop.v.v local.s
  pushloc i
  push.i 1
  add.i.v
  pop.v.v local.i
  b loop
done:
  pushloc s
  ret.v

.script no_return
  push.i 5
  popz.i

.script calls_no_return
  call no_return 0
  ret.v

.script exits_nested
  exit

.script calls_exit
  call exits_nested 0
  ret.v

.script via_execute args=1
  push.s "y"
  conv.s.v
  push.s "x"
  conv.s.v
  push.v arg.0
  call script_execute 3
  ret.v

.script join args=2
  push.v arg.0
  push.v arg.1
  add.v.v
  ret.v

.script deep args=1
  push.v arg.0
  push.i 1
  add.i.v
  call deep 1
  ret.v

# Recursion deep enough to move the stack to larger blocks on the way down;
# each level reads its argument (and local) again after its call returns.
.script depth_fast args=1 flags=4
  push.v arg.0
  push.i 1
  set.i.v lt
  bf deeper_fast
  push.i 0
  conv.i.v
  ret.v
deeper_fast:
  push.v arg.0
  push.i 1
  sub.i.v
  call depth_fast 1
  push.v arg.0
  add.v.v
  ret.v

.script depth_locals args=1 locals=1
  push.v arg.0
  pop.v.v local.n
  pushloc n
  push.i 1
  set.i.v lt
  bf deeper_locals
  push.i 0
  conv.i.v
  ret.v
deeper_locals:
  push.v arg.0
  push.i 1
  sub.i.v
  call depth_locals 1
  pushloc n
  add.v.v
  push.v arg.0
  add.v.v
  ret.v

.script stack_names
  call debug_get_callstack 0
  ret.v

.script outer_names
  call stack_names 0
  ret.v

.script ret_int
  push.i 41
  push.i 1
  add.i.i
  ret.i

.script calls_ret_int
  call ret_int 0
  push.i 1
  add.i.v
  ret.v

.script count_from args=1 locals=1
  push.v arg.0
  pop.v.v local.i
again_from:
  pushloc i
  push.i 10
  set.i.v lt
  bf out_from
  pushloc i
  push.i 1
  add.i.v
  pop.v.v local.i
  b again_from
out_from:
  pushloc i
  ret.v

.script arg_minus_two args=1
  push.v arg.0
  push.i 2
  sub.i.v
  ret.v

.script counts
  push.i 0
  conv.i.v
  pop.v.v self.n
again:
  push.v self.n
  push.i 1
  add.i.v
  pop.v.v self.n
  push.v self.n
  push.i 10000
  set.i.v lt
  bt again
  push.v self.n
  ret.v

.script float_loop locals=2
  push.i 0
  conv.i.v
  pop.v.v local.i
  push.d 0
  conv.d.v
  pop.v.v local.s
loop:
  pushloc i
  push.i 30000000
  set.i.v lt
  bf done
  pushloc s
  push.d 1.5
  add.d.v
  pop.v.v local.s
  pushloc i
  push.i 1
  add.i.v
  pop.v.v local.i
  b loop
done:
  pushloc s
  ret.v

# A counting loop of joined stores; t starts as a string, which the first
# round replaces the slow way.
.script fused locals=4
  push.i 0
  conv.i.v
  pop.v.v local.i
  push.d 0
  conv.d.v
  pop.v.v local.s
  push.i 7
  conv.i.v
  pop.v.v local.m
  push.s "x"
  conv.s.v
  pop.v.v local.t
top:
  pushloc i
  push.i 1000
  set.i.v lt
  bf end
  pushloc s
  push.d 1.5
  add.d.v
  pop.v.v local.s
  pushloc m
  push.i 3
  sub.i.v
  pop.v.v local.m
  pushloc i
  push.i 2
  mul.i.v
  pop.v.v local.t
  pushloc i
  push.i 1
  add.i.v
  pop.v.v local.i
  b top
end:
  pushloc s
  pushloc m
  push.d 10000
  mul.d.v
  add.v.v
  pushloc t
  push.d 100000000
  mul.d.v
  add.v.v
  ret.v

.script build locals=2
  push.s ""
  conv.s.v
  pop.v.v local.s
  push.i 0
  conv.i.v
  pop.v.v local.i
more:
  pushloc i
  push.i 20000
  set.i.v lt
  bf finished
  pushloc s
  push.s "ab"
  conv.s.v
  add.v.v
  pop.v.v local.s
  pushloc i
  push.i 1
  add.i.v
  pop.v.v local.i
  b more
finished:
  pushloc s
  ret.v

.script add1 args=1 flags=4
  push.v arg.0
  push.i 1
  add.i.v
  ret.v
.script add2 args=1 flags=4
  push.v arg.0
  push.i 2
  add.i.v
  ret.v
.script add3 args=1 flags=4
  push.v arg.0
  push.i 3
  add.i.v
  ret.v
.script add4 args=1 flags=4
  push.v arg.0
  push.i 4
  add.i.v
  ret.v

# table[i % 4](acc) for a million calls; the table holds the scripts' indexes.
.script call_table locals=2 args=1
  push.i 0
  conv.i.v
  pop.v.v local.i
  push.d 0
  conv.d.v
  pop.v.v local.acc
next:
  pushloc i
  push.i 1000000
  set.i.v lt
  bf over
  pushloc acc
  pushloc i
  push.i 3
  and.i.v
  push.v arg.0
  add.v.v
  call script_execute 2
  pop.v.v local.acc
  pushloc i
  push.i 1
  add.i.v
  pop.v.v local.i
  b next
over:
  pushloc acc
  ret.v
)";
