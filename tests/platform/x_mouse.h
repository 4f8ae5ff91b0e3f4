// A mouse for the tests that drive a real window, moved by another X client: the
// pointer is warped by this client's own connection (as xdotool and remote-desktop
// servers move it), so the window gets the motion events a moving mouse gives it but
// SDL gets no word of the move from its own calls or from raw device events; buttons
// are pressed through the XTEST extension, as a device presses them. Positions are
// screen pixels; a window at the origin has them as its client pixels. Xlib and libXtst are opened at
// run time: their headers would clash with the game's names (Font), and libXtst has
// no development files here.
#pragma once
#include <dlfcn.h>

class XMouse {
public:
    XMouse()
    {
        x11 = dlopen("libX11.so.6", RTLD_NOW);
        xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x11 || !xtst) return;
        open_display = (OpenDisplay)dlsym(x11, "XOpenDisplay");
        close_display = (CloseDisplay)dlsym(x11, "XCloseDisplay");
        sync = (Sync)dlsym(x11, "XSync");
        warp = (Warp)dlsym(x11, "XWarpPointer");
        root_window = (RootWindow)dlsym(x11, "XDefaultRootWindow");
        fake_button = (FakeButton)dlsym(xtst, "XTestFakeButtonEvent");
        if (open_display && close_display && sync && warp && root_window && fake_button)
            display = open_display(nullptr);
    }
    ~XMouse()
    {
        if (display) close_display(display);
        if (xtst) dlclose(xtst);
        if (x11) dlclose(x11);
    }
    XMouse(const XMouse &) = delete;
    XMouse &operator=(const XMouse &) = delete;

    bool usable() const { return display != nullptr; }
    // Moves the pointer to (x, y) of the default screen.
    void move(int x, int y)
    {
        warp(display, 0, root_window(display), 0, 0, 0, 0, x, y);
        sync(display, 0);
    }
    // Presses or releases a button (1 left, 3 right) where the pointer is.
    void button(unsigned int which, bool down)
    {
        fake_button(display, which, down ? 1 : 0, 0);
        sync(display, 0);
    }

private:
    typedef void *(*OpenDisplay)(const char *);
    typedef int (*CloseDisplay)(void *);
    typedef int (*Sync)(void *, int);
    typedef int (*Warp)(void *, unsigned long, unsigned long, int, int, unsigned int, unsigned int, int, int);
    typedef unsigned long (*RootWindow)(void *);
    typedef int (*FakeButton)(void *, unsigned int, int, unsigned long);
    void *x11 = nullptr, *xtst = nullptr;
    OpenDisplay open_display = nullptr;
    CloseDisplay close_display = nullptr;
    Sync sync = nullptr;
    Warp warp = nullptr;
    RootWindow root_window = nullptr;
    FakeButton fake_button = nullptr;
    void *display = nullptr;
};
