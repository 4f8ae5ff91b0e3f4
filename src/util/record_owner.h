// record_owner: the compiler holds that each record is written by its own layer alone.
// The ownership check (cmake/check_ownership.cmake, the RecordOwners tests) compiles
// every program source with -fsyntax-only and with SKARVO_OWNER_CHECK,
// SKARVO_LAYER_<its folder> and SKARVO_OWNER_SOURCE_<its folder>_<its file name> (upper
// case) defined; the ordinary build defines none of them and sees plain records. Under
// the check, outside the owning layer:
// - a record's name stands for the const record: its header says
//   SK_<LAYER>_RECORD_NAME(Name); where others would forward declare it, and defines it
//   as struct SK_<LAYER>_RECORD(Name) { ... }; so the struct gets another tag and the
//   name becomes a const alias of it. A write through any pointer, reference, copy or
//   memset of the record is then a compile error at its file and line, and a cast of a
//   read-only view to the record's name takes nothing away;
// - a variable marked SK_<LAYER>_WRITES (a layer's counters and switches that others
//   read) is const;
// - a call marked SK_<LAYER>_ONLY (an accessor that renews a record and hands out the
//   writable one) is deleted.
#pragma once

#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_LAYER_DATA)
#define SK_DATA_WRITES const
#else
#define SK_DATA_WRITES
#endif

#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_LAYER_PHYSICS)
#define SK_PHYSICS_WRITES const
#define SK_PHYSICS_RECORD(name) name##OfPhysics
#define SK_PHYSICS_RECORD_NAME(name) \
    struct name##OfPhysics; \
    using name = const name##OfPhysics
#else
#define SK_PHYSICS_WRITES
#define SK_PHYSICS_RECORD(name) name
#define SK_PHYSICS_RECORD_NAME(name) struct name
#endif

#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_LAYER_ROBOTS)
#define SK_ROBOTS_WRITES const
#define SK_ROBOTS_ONLY = delete
#define SK_ROBOTS_RECORD(name) name##OfRobots
#define SK_ROBOTS_RECORD_NAME(name) \
    struct name##OfRobots; \
    using name = const name##OfRobots
#else
#define SK_ROBOTS_WRITES
#define SK_ROBOTS_ONLY
#define SK_ROBOTS_RECORD(name) name
#define SK_ROBOTS_RECORD_NAME(name) struct name
#endif

#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_LAYER_RACE)
#define SK_RACE_ONLY = delete
#define SK_RACE_RECORD(name) name##OfRace
#define SK_RACE_RECORD_NAME(name) \
    struct name##OfRace; \
    using name = const name##OfRace
#else
#define SK_RACE_ONLY
#define SK_RACE_RECORD(name) name
#define SK_RACE_RECORD_NAME(name) struct name
#endif

#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_LAYER_RENDER)
#define SK_RENDER_RECORD(name) name##OfRender
#define SK_RENDER_RECORD_NAME(name) \
    struct name##OfRender; \
    using name = const name##OfRender
#else
#define SK_RENDER_RECORD(name) name
#define SK_RENDER_RECORD_NAME(name) struct name
#endif
