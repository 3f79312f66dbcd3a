// The OpenGL ES 3.0 entry points the hardware device calls (internal to
// host/gpu), and the context they run in. The library is never linked: every
// function is looked up through the context's loader (SDL's for a window, EGL's
// offscreen) when the context is made, so a machine without OpenGL still
// starts, on the software device.
#pragma once

#include <GLES3/gl3.h>

#include <memory>
#include <string>

// clang-format off
#define HOST_GL_FUNCTIONS(X) \
    X(glActiveTexture) X(glAttachShader) X(glBindAttribLocation) X(glBindBuffer) X(glBindFramebuffer) \
    X(glBindSampler) X(glBindTexture) X(glBindVertexArray) X(glBlendColor) X(glBlendEquationSeparate) \
    X(glBlendFuncSeparate) X(glBlitFramebuffer) X(glBufferData) X(glBufferSubData) \
    X(glCheckFramebufferStatus) X(glClearBufferfi) X(glClearBufferfv) X(glClearBufferiv) X(glColorMask) \
    X(glCompileShader) X(glCopyTexSubImage2D) X(glCreateProgram) X(glCreateShader) X(glCullFace) \
    X(glDeleteBuffers) X(glDeleteFramebuffers) X(glDeleteProgram) X(glDeleteSamplers) X(glDeleteShader) \
    X(glDeleteTextures) X(glDeleteVertexArrays) X(glDepthFunc) X(glDepthMask) X(glDepthRangef) X(glDisable) \
    X(glDisableVertexAttribArray) X(glDrawArrays) X(glDrawBuffers) X(glEnable) X(glEnableVertexAttribArray) \
    X(glFinish) X(glFlush) X(glFramebufferTexture2D) X(glFrontFace) X(glGenBuffers) X(glGenFramebuffers) \
    X(glGenSamplers) X(glGenTextures) X(glGenVertexArrays) X(glGetActiveUniform) X(glGetError) \
    X(glGetIntegerv) X(glGetProgramInfoLog) X(glGetProgramiv) X(glGetShaderInfoLog) X(glGetShaderiv) \
    X(glGetString) X(glGetUniformLocation) X(glLinkProgram) X(glPixelStorei) X(glReadBuffer) \
    X(glReadPixels) X(glSamplerParameterf) X(glSamplerParameteri) X(glScissor) X(glShaderSource) \
    X(glStencilFunc) X(glStencilMask) X(glStencilOp) X(glTexParameteri) X(glTexStorage2D) \
    X(glTexSubImage2D) X(glUniform1f) X(glUniform1i) X(glUniform1iv) X(glUniform1fv) X(glUniform2fv) X(glUniform2iv) \
    X(glUniform3fv) X(glUniform3iv) X(glUniform4fv) X(glUniform4iv) X(glUniformMatrix2fv) \
    X(glUniformMatrix3fv) X(glUniformMatrix4fv) X(glUseProgram) X(glVertexAttrib4f) \
    X(glVertexAttribPointer) X(glViewport)
// clang-format on

namespace host {

struct GlApi
{
#define HOST_GL_MEMBER(name) decltype(&::name) name = nullptr;
    HOST_GL_FUNCTIONS(HOST_GL_MEMBER)
#undef HOST_GL_MEMBER
};

// A current OpenGL ES 3.0 context.
class GlContext
{
public:
    virtual ~GlContext() = default;
    // The address of a GL function, null when missing.
    virtual void* Find(const char* name) = 0;
    // Shows the default framebuffer (windows only); false offscreen.
    virtual bool HasWindow() const = 0;
    virtual void Swap() = 0;
    virtual void SetSwapInterval(int interval) = 0;
    // The drawable's size in pixels (windows only).
    virtual void DrawableSize(int& width, int& height) = 0;
    virtual void MakeCurrent() = 0;
};

// A context in the SDL window of host/window (made for OpenGL); null with the reason otherwise.
std::unique_ptr<GlContext> GlContext_CreateForWindow(std::string& reason);
// An offscreen context through EGL (surfaceless, no display needed); null with the reason.
std::unique_ptr<GlContext> GlContext_CreateOffscreen(std::string& reason);

}  // namespace host
