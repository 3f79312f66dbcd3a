// The window of runs without a display: nothing is shown, nothing arrives
// from the system, and the game always has the focus.
#include "host/window/WindowBackends.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace host {

namespace {

// A screen place from a window place and an offset, held at the ends of int.
int Sum(int a, int b) { return int(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX)); }

class NullWindow final : public IHostWindow
{
public:
    bool IsNull() const override { return true; }
    bool Create(const WindowCreateParams& params) override
    {
        m_exists = true;
        m_width = params.width;
        m_height = params.height;
        m_fullscreen = params.fullscreen;
        m_caption = params.caption;
        m_x = (1920 - m_width) / 2;
        m_y = (1080 - m_height) / 2;
        m_windowedX = m_x;
        m_windowedY = m_y;
        return true;
    }
    void Destroy() override { m_exists = false; }
    bool Exists() const override { return m_exists; }
    void SetCaption(const std::string& caption) override { m_caption = caption; }
    std::string GetCaption() const override { return m_caption; }
    void GetClientSize(int& width, int& height) const override
    {
        width = m_width;
        height = m_height;
    }
    void SetClientSize(int width, int height) override
    {
        m_width = width;
        m_height = height;
    }
    void GetScreenSize(int& width, int& height) const override
    {
        width = 1920;
        height = 1080;
    }
    // One monitor the size of the screen.
    std::vector<MonitorRect> GetMonitorRects() const override { return {MonitorRect{0, 0, 1920, 1080}}; }
    bool HasFocus() const override { return true; }
    // As on a desktop: a full-screen window stays where it is whatever place is
    // asked for, and leaving full screen puts it back where it stood before.
    void SetFullscreen(bool on) override
    {
        if (on && !m_fullscreen) {
            m_windowedX = m_x;
            m_windowedY = m_y;
        } else if (!on && m_fullscreen) {
            m_x = m_windowedX;
            m_y = m_windowedY;
        }
        m_fullscreen = on;
    }
    bool IsFullscreen() const override { return m_fullscreen; }
    void ShowCursor(bool) override {}
    void BringToFront() override {}
    void SetCursorShape(int) override {}
    void SetSizeLimits(int, int, int, int) override {}
    void GetClientPosition(int& x, int& y) const override
    {
        x = m_x;
        y = m_y;
    }
    void SetClientPosition(int x, int y) override
    {
        if (m_fullscreen) return;
        m_x = x;
        m_y = y;
    }
    // The null window's cursor moves only when the game moves it.
    void WarpMouse(int x, int y) override
    {
        m_cursorX = Sum(m_x, x);
        m_cursorY = Sum(m_y, y);
    }
    void CaptureMouse(bool) override {}
    void GetCursorScreenPos(int& x, int& y) const override
    {
        x = m_cursorX;
        y = m_cursorY;
    }
    bool IsKeyHeld(int) const override { return false; }
    bool NumLockOn() const override { return false; }
    bool SetClipboardText(const std::string& text) override
    {
        m_clipboard = text;
        return true;
    }
    std::string GetClipboardText() override { return m_clipboard; }
    bool PollNativeEvent(WindowEvent&) override { return false; }
    void* NativeHandle() override { return nullptr; }

private:
    bool m_exists = false;
    int m_width = 0;
    int m_height = 0;
    bool m_fullscreen = false;
    int m_x = 0, m_y = 0;
    int m_windowedX = 0, m_windowedY = 0;  // the place to go back to on leaving full screen
    int m_cursorX = 0, m_cursorY = 0;
    std::string m_caption;
    std::string m_clipboard;
};

}  // namespace

std::unique_ptr<IHostWindow> MakeNullWindow() { return std::make_unique<NullWindow>(); }

}  // namespace host
