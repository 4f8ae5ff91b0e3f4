// The main loop over a real test window: the menu keys and bindings looked up in the
// window, the loop state pointed at the window and its cursor axes, and the window's
// event source; and steps of the loop fed by the window's pump.
#pragma once
#include "platform/tavi_window.h"
#include "shell/control.h"
#include "shell/loop.h"
#include "util/con.h"

inline LoopEventSource loop_attach_test_window(TaviWindow *window, TaviAxis *cursor_x, TaviAxis *cursor_y)
{
    // The loop's start-up values first: they include the control map whose rows the
    // bindings are resolved for.
    loop_init(&loop_state);
    control_lookup_menu_keys(window);
    control_resolve_bindings(window);
    loop_state.window = window;
    loop_state.cursor_x = cursor_x;
    loop_state.cursor_y = cursor_y;
    loop_state.last_time = loop_now();
    return loop_window_events(window);
}

// Pumps the window's queued events into `steps` steps of the loop, every event before
// the first step's instant; paused, no race step runs and only the keys act. Returns
// the steps run.
inline int loop_run_pumped(LoopState *ls, TaviWindow *window, const LoopHooks *hooks, int paused, int steps)
{
    tavi_pump_messages(window);
    LoopEventSource events = loop_window_events(window);
    ls->paused = paused;
    ls->last_time = loop_now() + 1.0;
    ls->simulated_time = 0;
    ls->target_time = steps * TICK_SECONDS;
    return loop_run_steps(ls, &events, hooks);
}
