// The main loop over a real test window: the menu keys and bindings looked up in the
// window, the loop state pointed at the window and its cursor axes, and the window's
// event source.
#pragma once
#include "shell/control.h"
#include "shell/loop.h"

inline LoopEventSource loop_attach_test_window(TaviWindow *window, TaviAxis *cursor_x,
                                               TaviAxis *cursor_y)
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
