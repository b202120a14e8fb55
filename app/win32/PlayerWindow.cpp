/*
 * Makes the player's window and answers its messages, drawing with GDI. create registers
 * windowProc and fades the window in; later messages reach windowProc when the main loop
 * dispatches them, and it passes input to the rules in PlayerState. Painting reads the progress
 * through gState, so the state given to create must outlive the window.
 */
#include "app/win32/PlayerWindow.h"

namespace orvel {

namespace {

// The window procedure has no user pointer: the one state of the program,
// and the GDI objects made when the window is created and kept for its life.
PlayerState* gState = nullptr;
HFONT gFont = nullptr;
HBRUSH gBrush = nullptr;

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    SetTextColor(dc, kWhite);
    SetBkColor(dc, kBlack);
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    SelectObject(dc, gFont);
    TextOutA(dc, kTitleX, kTitleY, kTitle, kTitleLength);
    SelectObject(dc, gBrush);
    // At 87 seconds progress is 0.5 and the right edge is 272 x 0.5 + 64 = 200, exclusive. The
    // default black pen outlines the bar, so grey fills only rows 89 to 94.
    Rectangle(dc, kBarLeft, kBarTop, barRight(gState->progress), kBarBottom);
    EndPaint(window, &ps);
}

}  // namespace

HWND PlayerWindow::create(PlayerState& state) {
    // Set first, because CreateWindowExA calls windowProc before it returns.
    gState = &state;
    WNDCLASSA windowClass = {};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "orvel";
    RegisterClassA(&windowClass);

    const Point origin = windowOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    HWND window = CreateWindowExA(WS_EX_LAYERED | WS_EX_TOPMOST, "orvel", kTitle, WS_POPUP | WS_VISIBLE,
                                  origin.x, origin.y, kWindowWidth, kWindowHeight, nullptr, nullptr,
                                  nullptr, nullptr);
    SetLayeredWindowAttributes(window, 0, 0, LWA_ALPHA);
    ShowWindow(window, SW_SHOW);
    SetFocus(window);
    // 51 steps of about 10 ms, half a second in all. The main loop is not running yet, so
    // UpdateWindow sends a pending WM_PAINT straight to windowProc.
    for (int alpha = 0; alpha < kFadeLimit; alpha += kFadeStep) {
        SetLayeredWindowAttributes(window, 0, static_cast<BYTE>(alpha), LWA_ALPHA);
        Sleep(kFadeStepMs);
        UpdateWindow(window);
    }
    ShowWindow(window, SW_SHOW);
    SetFocus(window);
    UpdateWindow(window);
    return window;
}

LRESULT CALLBACK PlayerWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            gFont = CreateFontA(kTitleHeight, 0, 0, 0, 0, FALSE, FALSE, FALSE, 0, OUT_TT_PRECIS,
                                CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, "Times New Roman");
            gBrush = CreateSolidBrush(kBarColour);
            return 0;
        case WM_PAINT:
            paint(window);
            return 0;
        case WM_CLOSE:
        case WM_QUIT:
            onClose(*gState);
            // For WM_CLOSE this destroys the window; running is already 0, so the loop stops at
            // its next test.
            return DefWindowProcA(window, message, wParam, lParam);
        case WM_KEYDOWN:
            onKeyDown(*gState, wParam == VK_ESCAPE ? PlayerKey::Escape : PlayerKey::Other);
            return 0;
        case WM_LBUTTONDOWN:
            onLeftButtonDown(*gState, static_cast<uint32_t>(lParam));
            return 0;
        case WM_LBUTTONUP:
            onLeftButtonUp(*gState);
            return 0;
        case WM_MOUSEMOVE: {
            // The client point in lParam shifts as the window moves, so the screen position is
            // read: cursor (500, 300) with grab point (20, 10) gives origin (480, 290).
            POINT cursor;
            GetCursorPos(&cursor);
            Point origin;
            if (onMouseMove(*gState, {cursor.x, cursor.y}, origin))
                MoveWindow(window, origin.x, origin.y, kWindowWidth, kWindowHeight, TRUE);
            return 0;
        }
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace orvel
