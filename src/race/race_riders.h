// race_riders: the per-rider part of the race step, after the world step — for every
// slot with a bike, in slot order: the robot control, online the remote riders' bodies
// disabled and the local rider's false-start rule, the bike step, and gate passing and
// line learning. Offline with worker threads (util/pool.h) the robot controls and bike
// steps that touch only their own bike run side by side; everything that reads or
// writes what other riders share — the one-tick joints of the world's contact group,
// random numbers, the lines store, the running order, the log — stays on the game thread
// in slot order, and gate passing runs there for every slot in slot order. The result
// is the same, bit for bit, as running each slot in turn. Game thread only.
#pragma once

void race_riders_step(void);
