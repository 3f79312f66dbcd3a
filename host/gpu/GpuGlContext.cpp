// The OpenGL ES 3.0 contexts of the hardware device: one in the SDL window
// (made by host/window with an OpenGL visual), or one without any surface
// through EGL, which needs no display (tests and runs without a window).
#include "host/gpu/GpuGlApi.h"
#include "host/libs/Lazy.h"
#include "host/sdl/Sdl.h"
#include "host/window/Window.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace host {

namespace {

// Owns the SDL context but only borrows the window: the destructor deletes the first and leaves
// the second alone. The window must outlive this object, because swapping, measuring and making
// current all hand m_window back to SDL.
class SdlGlContext final : public GlContext
{
public:
    SdlGlContext(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}
    ~SdlGlContext() override
    {
        if (m_context) SDL_GL_DeleteContext(m_context);
    }
    void* Find(const char* name) override { return SDL_GL_GetProcAddress(name); }
    bool HasWindow() const override { return true; }
    void Swap() override { SDL_GL_SwapWindow(m_window); }
    void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
    void DrawableSize(int& width, int& height) override { SDL_GL_GetDrawableSize(m_window, &width, &height); }
    void MakeCurrent() override { SDL_GL_MakeCurrent(m_window, m_context); }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
};

// The EGL entry points, from libEGL found at run time.
struct EglApi
{
    PFNEGLGETPROCADDRESSPROC getProcAddress = nullptr;
    PFNEGLGETDISPLAYPROC getDisplay = nullptr;
    PFNEGLINITIALIZEPROC initialize = nullptr;
    PFNEGLBINDAPIPROC bindApi = nullptr;
    PFNEGLCHOOSECONFIGPROC chooseConfig = nullptr;
    PFNEGLCREATECONTEXTPROC createContext = nullptr;
    PFNEGLDESTROYCONTEXTPROC destroyContext = nullptr;
    PFNEGLMAKECURRENTPROC makeCurrent = nullptr;
    PFNEGLQUERYSTRINGPROC queryString = nullptr;
};

// The library is opened once per process, and a failed open is remembered as well, so later calls
// return false without trying again. The entry points are looked up anew on each call. True means
// that all nine pointers are set, so callers use them without checks of their own.
bool LoadEgl(EglApi& egl)
{
    static void* library = lazy::Open("libEGL.so.1");
    if (library == nullptr) return false;
    egl.getProcAddress = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(lazy::Find(library, "eglGetProcAddress"));
    egl.getDisplay = reinterpret_cast<PFNEGLGETDISPLAYPROC>(lazy::Find(library, "eglGetDisplay"));
    egl.initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(lazy::Find(library, "eglInitialize"));
    egl.bindApi = reinterpret_cast<PFNEGLBINDAPIPROC>(lazy::Find(library, "eglBindAPI"));
    egl.chooseConfig = reinterpret_cast<PFNEGLCHOOSECONFIGPROC>(lazy::Find(library, "eglChooseConfig"));
    egl.createContext = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(lazy::Find(library, "eglCreateContext"));
    egl.destroyContext = reinterpret_cast<PFNEGLDESTROYCONTEXTPROC>(lazy::Find(library, "eglDestroyContext"));
    egl.makeCurrent = reinterpret_cast<PFNEGLMAKECURRENTPROC>(lazy::Find(library, "eglMakeCurrent"));
    egl.queryString = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(lazy::Find(library, "eglQueryString"));
    return egl.getProcAddress && egl.getDisplay && egl.initialize && egl.bindApi &&
           egl.chooseConfig && egl.createContext && egl.destroyContext && egl.makeCurrent && egl.queryString;
}

// Keeps its own copy of the entry points, since the table it is built from is a local of
// GlContext_CreateOffscreen and is gone once that returns.
class EglContext final : public GlContext
{
public:
    EglContext(const EglApi& egl, EGLDisplay display, EGLContext context)
        : m_egl(egl), m_display(display), m_context(context)
    {
    }
    ~EglContext() override
    {
        // Detached first, because EGL puts off destroying a context for as long as it is current.
        // The display is not terminated here: GlContext_CreateOffscreen keeps it for the next
        // context.
        m_egl.makeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        m_egl.destroyContext(m_display, m_context);
    }
    void* Find(const char* name) override { return reinterpret_cast<void*>(m_egl.getProcAddress(name)); }
    bool HasWindow() const override { return false; }
    void Swap() override {}
    void SetSwapInterval(int) override {}
    // There is no surface to measure, so callers get 0 x 0 and must not divide by it.
    void DrawableSize(int& width, int& height) override { width = height = 0; }
    void MakeCurrent() override { m_egl.makeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context); }

private:
    EglApi m_egl;
    EGLDisplay m_display;
    EGLContext m_context;
};

// Needs a display that is already initialised. On success the new context is current on the
// calling thread; on failure the result is null and reason says which step failed.
std::unique_ptr<GlContext> MakeContext(const EglApi& egl, EGLDisplay display, std::string& reason)
{
    // The bound API is state of the calling thread and decides what kind of context createContext
    // makes, so this has to come first.
    if (!egl.bindApi(EGL_OPENGL_ES_API)) {
        reason = "EGL has no OpenGL ES";
        return nullptr;
    }
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The result is judged by count alone: it starts at 0, so a search that matches nothing leads
    // to the null configuration below.
    egl.chooseConfig(display, configAttributes, &config, 1, &count);
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    // The context never draws to a surface of its own, so any configuration (or none) serves.
    EGLContext context = egl.createContext(display, count > 0 ? config : nullptr, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        reason = "no OpenGL ES 3.0 context";
        return nullptr;
    }
    // Working without a surface is an optional ability of the driver, found out here by trying. No
    // object owns the context yet, so a failure has to destroy it by hand.
    if (!egl.makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        egl.destroyContext(display, context);
        reason = "the OpenGL ES context cannot be made current without a surface";
        return nullptr;
    }
    return std::make_unique<EglContext>(egl, display, context);
}

}  // namespace

std::unique_ptr<GlContext> GlContext_CreateForWindow(std::string& reason)
{
    auto* window = static_cast<SDL_Window*>(Window_Host().NativeHandle());
    if (window == nullptr) {
        reason = "no window";
        return nullptr;
    }
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        reason = "the window has no OpenGL visual";
        return nullptr;
    }
    // SDL also makes the new context current. No attributes are set here, so its version follows
    // the SDL GL attributes in force at this call.
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        reason = std::string("no OpenGL ES 3.0 context: ") + SDL_GetError();
        return nullptr;
    }
    return std::make_unique<SdlGlContext>(window, context);
}

std::unique_ptr<GlContext> GlContext_CreateOffscreen(std::string& reason)
{
    EglApi egl;
    if (!LoadEgl(egl)) {
        reason = "no EGL library";
        return nullptr;
    }
    // The display is made once and kept: terminating it unloads the driver, and a
    // later context would load and set it up again.
    static EGLDisplay kept = EGL_NO_DISPLAY;
    // Later calls skip both the choice of display and its initialisation, and only make another
    // context on the same one.
    if (kept != EGL_NO_DISPLAY) return MakeContext(egl, kept, reason);
    // Surfaceless first: it needs neither a display server nor a window.
    EGLDisplay display = EGL_NO_DISPLAY;
    // An extension's function, so it is asked of EGL itself and may be null.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(egl.getProcAddress("eglGetPlatformDisplayEXT"));
    // Without a display this asks for the client extensions. Where EGL cannot list them the answer
    // is null, and the default display is used.
    const char* clientExtensions = egl.queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (getPlatformDisplay && clientExtensions &&
        std::string(clientExtensions).find("EGL_MESA_platform_surfaceless") != std::string::npos)
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    // A surfaceless display that is not offered and one that fails to initialise both end in the
    // same second try.
    if (display == EGL_NO_DISPLAY || !egl.initialize(display, &major, &minor)) {
        display = egl.getDisplay(EGL_DEFAULT_DISPLAY);
        if (display == EGL_NO_DISPLAY || !egl.initialize(display, &major, &minor)) {
            reason = "no EGL display";
            return nullptr;
        }
    }
    // Set only after a successful initialise, so a failed call leaves the next one to start over.
    // It stays set even if MakeContext then fails.
    kept = display;
    return MakeContext(egl, display, reason);
}

}  // namespace host
