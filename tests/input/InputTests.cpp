// Keyboard and mouse as a user drives them: a private Xvfb server, an SDL
// window on it, and real key and button events injected with xdotool. SDL
// takes the events only while they are pumped, as Renderer::PresentFrame does.
#include "Veyrakon"
#include "renderers/opengl/RendererImpl.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Waits for the child at most `timeoutMs`, then kills it. True when it exited with 0.
bool Reap(pid_t pid, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (Clock::now() < end)
    {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
        {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (done < 0)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

// Starts argv[0] with its standard output on a pipe (when `out` is given) and
// the rest of its output discarded.
pid_t Spawn(const std::vector<std::string>& args, int* out, int extraFd = -1)
{
    int pipeFds[2] = { -1, -1 };
    if (out && pipe(pipeFds) != 0)
    {
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
    {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(out ? pipeFds[1] : devNull, 1);
        dup2(devNull, 2);
        if (out)
        {
            close(pipeFds[0]);
        }
        for (int fd = 3; fd < 256; ++fd)
        {
            if (fd != extraFd && (!out || fd != pipeFds[1]))
            {
                close(fd);
            }
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (out)
    {
        close(pipeFds[1]);
        *out = pipeFds[0];
        if (pid < 0)
        {
            close(pipeFds[0]);
        }
    }
    return pid;
}

// Reads what fd delivers until it closes or `timeoutMs` passes.
std::string ReadFor(int fd, int timeoutMs, bool untilNewline)
{
    std::string text;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end)
    {
        pollfd p = { fd, POLLIN, 0 };
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (poll(&p, 1, left > 0 ? left : 0) <= 0)
        {
            break;
        }
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0)
        {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
        if (untilNewline && text.find('\n') != std::string::npos)
        {
            break;
        }
    }
    return text;
}

// Runs xdotool with the arguments (bounded); returns its standard output, or
// sets ok to false.
std::string Xdotool(const std::vector<std::string>& args, bool& ok)
{
    std::vector<std::string> command = { "xdotool" };
    command.insert(command.end(), args.begin(), args.end());
    int out = -1;
    const pid_t pid = Spawn(command, &out);
    if (pid < 0)
    {
        ok = false;
        return "";
    }
    const std::string text = ReadFor(out, 5000, false);
    close(out);
    ok = Reap(pid, 5000);
    return text;
}

void Inject(const std::vector<std::string>& args)
{
    bool ok = true;
    Xdotool(args, ok);
    ASSERT_TRUE(ok) << "xdotool " << args[0] << " failed";
}

// Takes the pending window events, the way Renderer::PresentFrame does.
void PumpEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
    }
}

// Pumps until the condition holds, for at most five seconds.
bool PumpUntil(const std::function<bool()>& condition)
{
    const auto end = Clock::now() + std::chrono::seconds(5);
    for (;;)
    {
        PumpEvents();
        if (condition())
        {
            return true;
        }
        if (Clock::now() >= end)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A private X server on a display number of its own choosing, with an SDL
// window at the top left corner of its screen.
class InputTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        int ready[2];
        if (pipe(ready) != 0)
        {
            return;
        }
        // -displayfd: the server picks a free display and writes its number once it accepts clients.
        xvfb = Spawn({ "Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-screen", "0",
                       "640x480x24" },
                     nullptr, ready[1]);
        close(ready[1]);
        const std::string number = xvfb > 0 ? ReadFor(ready[0], 10000, true) : "";
        close(ready[0]);
        if (number.empty() || number.find('\n') == std::string::npos)
        {
            why = "Xvfb did not start";
            return;
        }
        const std::string display = ":" + number.substr(0, number.find('\n'));
        // For this process only; the environment of the other tests is untouched.
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
        {
            why = std::string("SDL_Init: ") + SDL_GetError();
            return;
        }
        window = SDL_CreateWindow("input test", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
        if (!window)
        {
            why = std::string("SDL_CreateWindow: ") + SDL_GetError();
            return;
        }
        // What Renderer::OpenWindow leaves for mouse warping.
        sdlWindow = window;
        SDL_RaiseWindow(window);
        SDL_SetWindowInputFocus(window);
        if (!PumpUntil([] { return SDL_GetKeyboardFocus() == window; }))
        {
            why = "the window never got the keyboard focus";
            return;
        }
        started = true;
    }

    static void TearDownTestSuite()
    {
        sdlWindow = nullptr;
        if (window)
        {
            SDL_DestroyWindow(window);
            window = nullptr;
        }
        SDL_Quit();
        if (xvfb > 0)
        {
            kill(xvfb, SIGTERM);
            Reap(xvfb, 3000);
            xvfb = -1;
        }
    }

    void SetUp() override
    {
        if (!started)
        {
            GTEST_SKIP() << why;
        }
        keyboard.reset(CreateKeyboardInput());
        mouse.reset(CreateMouseInput());
        ASSERT_NE(keyboard, nullptr);
        ASSERT_NE(mouse, nullptr);
    }

    // The codes 0 to 30 that report down.
    std::vector<int> KeysDown()
    {
        std::vector<int> down;
        for (int code = 0; code <= KeyRight; ++code)
        {
            if (keyboard->IsKeyDown(code))
            {
                down.push_back(code);
            }
        }
        return down;
    }

    std::vector<int> ButtonsDown()
    {
        std::vector<int> down;
        for (int button = -1; button <= 4; ++button)
        {
            if (mouse->IsButtonDown(button))
            {
                down.push_back(button);
            }
        }
        return down;
    }

    static pid_t xvfb;
    static SDL_Window* window;
    static bool started;
    static std::string why;
    std::unique_ptr<KeyboardInput> keyboard;
    std::unique_ptr<MouseInput> mouse;
};

pid_t InputTest::xvfb = -1;
SDL_Window* InputTest::window = nullptr;
bool InputTest::started = false;
std::string InputTest::why;

TEST_F(InputTest, EachHeldKeyReportsItsCodeAlone)
{
    const struct
    {
        const char* xkey;
        int code;
    } cases[] = {
        { "Escape", KeyEscape }, { "a", KeyA }, { "b", KeyB }, { "z", KeyZ },
        { "Up", KeyUp }, { "Down", KeyDown }, { "Left", KeyLeft }, { "Right", KeyRight },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.xkey);
        Inject({ "keydown", c.xkey });
        EXPECT_TRUE(PumpUntil([&] { return keyboard->IsKeyDown(c.code); }));
        EXPECT_EQ(KeysDown(), std::vector<int>{ c.code });
        Inject({ "keyup", c.xkey });
        EXPECT_TRUE(PumpUntil([&] { return KeysDown().empty(); }));
    }
}

TEST_F(InputTest, CodesOutsideTheTableAreNeverDown)
{
    Inject({ "keydown", "a" });
    ASSERT_TRUE(PumpUntil([&] { return keyboard->IsKeyDown(KeyA); }));
    for (int code : { -1, 31, 255, 256, INT_MIN, INT_MAX })
    {
        EXPECT_FALSE(keyboard->IsKeyDown(code)) << code;
    }
    Inject({ "keyup", "a" });
    EXPECT_TRUE(PumpUntil([&] { return !keyboard->IsKeyDown(KeyA); }));
}

TEST_F(InputTest, KeyStateChangesOnlyWhenEventsArePumped)
{
    Inject({ "keydown", "a" });
    ASSERT_TRUE(PumpUntil([&] { return keyboard->IsKeyDown(KeyA); }));
    Inject({ "keyup", "a" });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(keyboard->IsKeyDown(KeyA));
    EXPECT_TRUE(keyboard->IsKeyDown(KeyA));
    EXPECT_TRUE(PumpUntil([&] { return !keyboard->IsKeyDown(KeyA); }));
}

TEST_F(InputTest, SetPositionMovesThePointerInTheWindow)
{
    const struct
    {
        int x, y;
    } cases[] = { { 100, 50 }, { 7, 200 }, { 319, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        mouse->SetPosition(c.x, c.y);
        int x = -1, y = -1;
        EXPECT_TRUE(PumpUntil([&] {
            mouse->GetPosition(x, y);
            return x == c.x && y == c.y;
        })) << "at " << x << "," << y;
        // The X server's own pointer moved too (the window sits at the screen's corner).
        bool ok = true;
        const std::string where = Xdotool({ "getmouselocation" }, ok);
        EXPECT_EQ(where.rfind("x:" + std::to_string(c.x) + " y:" + std::to_string(c.y) + " ", 0), 0u) << where;
    }
}

TEST_F(InputTest, HeldButtonReportsItsOwnBitOnly)
{
    mouse->SetPosition(160, 120);
    ASSERT_TRUE(PumpUntil([&] {
        int x, y;
        mouse->GetPosition(x, y);
        return x == 160 && y == 120;
    }));
    const struct
    {
        const char* xbutton;
        int button;
    } cases[] = { { "1", MouseButtonLeft }, { "3", MouseButtonRight }, { "2", MouseButtonMiddle } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.xbutton);
        Inject({ "mousedown", c.xbutton });
        EXPECT_TRUE(PumpUntil([&] { return mouse->IsButtonDown(c.button); }));
        // Buttons -1, 3 and 4 are outside the table and never down.
        EXPECT_EQ(ButtonsDown(), std::vector<int>{ c.button });
        Inject({ "mouseup", c.xbutton });
        EXPECT_TRUE(PumpUntil([&] { return ButtonsDown().empty(); }));
    }
    EXPECT_FALSE(mouse->IsButtonDown(INT_MAX));
    EXPECT_FALSE(mouse->IsButtonDown(INT_MIN));
}

TEST_F(InputTest, RelativeModeReportsMotionInsteadOfPosition)
{
    mouse->SetPosition(100, 100);
    ASSERT_TRUE(PumpUntil([&] {
        int x, y;
        mouse->GetPosition(x, y);
        return x == 100 && y == 100;
    }));
    mouse->SetRelativeMode(true);
    ASSERT_TRUE(SDL_GetRelativeMouseMode()) << SDL_GetError();
    PumpEvents();
    int x = 0, y = 0;
    mouse->GetPosition(x, y); // forgets motion so far

    Inject({ "mousemove_relative", "--", "15", "10" });
    int sumX = 0, sumY = 0;
    EXPECT_TRUE(PumpUntil([&] {
        int dx = 0, dy = 0;
        mouse->GetPosition(dx, dy);
        sumX += dx;
        sumY += dy;
        return sumX == 15 && sumY == 10;
    })) << "motion " << sumX << "," << sumY;
    // Motion is reported once: without new motion the next query gives nothing.
    mouse->GetPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    mouse->SetRelativeMode(false);
    mouse->SetPosition(40, 30);
    EXPECT_TRUE(PumpUntil([&] {
        mouse->GetPosition(x, y);
        return x == 40 && y == 30;
    })) << "at " << x << "," << y;
    mouse->GetPosition(x, y);
    EXPECT_EQ(x, 40); // a position, not motion: asking again gives the same
    EXPECT_EQ(y, 30);
}

TEST_F(InputTest, ShowCursorTogglesSDLCursor)
{
    mouse->ShowCursor(false);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), 0);
    mouse->ShowCursor(true);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), 1);
}
}
