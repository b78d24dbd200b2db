// vomarel-winprobe: what the dialog scenario (dialog-scenario.sh) reads from the running
// vomarel.exe under Wine, from another process, with calls that need no memory of that
// process: the main dialog's outer rectangle (GetWindowRect), its caption and its controls'
// texts and checks, screen points of its controls and tree rows for xdotool, and a picture of
// the window. Each command prints one line.
//
//   vomarel-winprobe rect                   left top right bottom (outer, screen pixels)
//   vomarel-winprobe caption                the main dialog's caption
//   vomarel-winprobe text ID                the window text of control ID
//   vomarel-winprobe checked ID             1 or 0
//   vomarel-winprobe enabled ID             1 or 0
//   vomarel-winprobe count ID               rows of list view ID (LVM_GETITEMCOUNT)
//   vomarel-winprobe items                  items of the folder tree (TVM_GETCOUNT)
//   vomarel-winprobe progress               pos lower upper of the progress bar
//   vomarel-winprobe at ID                  x y: a screen point on control ID, a little inside
//                                           its left edge and half way down (a control that
//                                           the narrow window cuts is still reached)
//   vomarel-winprobe row INDEX LEVEL        x y: a point on the label of the tree's visible
//                                           row INDEX (0 at the top), indented LEVEL times
//   vomarel-winprobe shot FILE.bmp          the window's picture from the screen
//   vomarel-winprobe others                 the program's other visible windows, one line
//                                           each: class, caption and the texts inside
// Exit status 2 when there is no main dialog (yet).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The main dialog: a visible dialog-class window of a process whose image is vomarel.exe.
HWND g_found = nullptr;

BOOL CALLBACK Look(HWND hwnd, LPARAM) {
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
    if (GetDlgItem(hwnd, 1023) == nullptr) return TRUE;  // the folder tree: the main dialog
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return TRUE;
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const BOOL ok = QueryFullProcessImageNameW(process, 0, image, &size);
    CloseHandle(process);
    if (!ok) return TRUE;
    const wchar_t* base = wcsrchr(image, L'\\');
    base = base != nullptr ? base + 1 : image;
    if (_wcsicmp(base, L"vomarel.exe") != 0) return TRUE;
    g_found = hwnd;
    return FALSE;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string TextOf(HWND hwnd) {
    wchar_t buffer[1024] = {};
    const LRESULT n = SendMessageW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
    return Utf8(std::wstring(buffer, static_cast<std::size_t>(n)));
}

HWND Control(HWND dialog, const char* id) {
    HWND control = GetDlgItem(dialog, std::atoi(id));
    if (control == nullptr) {
        std::fprintf(stderr, "vomarel-winprobe: no control %s\n", id);
        std::exit(3);
    }
    return control;
}

// The window's picture, taken from the screen, as a 24-bit bottom-up BMP file.
bool Shot(HWND hwnd, const char* file) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = w;
    info.biHeight = h;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const int stride = (w * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER head{};
    head.bfType = 0x4D42;
    head.bfOffBits = sizeof(head) + sizeof(info);
    head.bfSize = head.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return false;
    std::fwrite(&head, sizeof(head), 1, out);
    std::fwrite(&info, sizeof(info), 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    return std::fclose(out) == 0;
}

// The other visible top-level windows of the main dialog's process (a message box, the
// About box), with their texts.
BOOL CALLBACK Other(HWND hwnd, LPARAM) {
    DWORD pid = 0, mainPid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    GetWindowThreadProcessId(g_found, &mainPid);
    if (hwnd == g_found || pid != mainPid || !IsWindowVisible(hwnd)) return TRUE;
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    std::string line = Utf8(cls) + " \"" + TextOf(hwnd) + "\"";
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        line += " [" + TextOf(child) + "]";
    std::printf("%s\n", line.c_str());
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: vomarel-winprobe rect|caption|text ID|checked ID|enabled ID|count ID|at ID|row "
                     "INDEX LEVEL|shot FILE\n");
        return 1;
    }
    EnumWindows(Look, 0);
    if (g_found == nullptr) return 2;
    const std::string command = argv[1];
    if (command == "rect") {
        RECT r{};
        GetWindowRect(g_found, &r);
        std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    } else if (command == "caption") {
        std::printf("%s\n", TextOf(g_found).c_str());
    } else if (command == "text" && argc > 2) {
        std::printf("%s\n", TextOf(Control(g_found, argv[2])).c_str());
    } else if (command == "checked" && argc > 2) {
        std::printf("%d\n",
                    SendMessageW(Control(g_found, argv[2]), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
    } else if (command == "enabled" && argc > 2) {
        std::printf("%d\n", IsWindowEnabled(Control(g_found, argv[2])) ? 1 : 0);
    } else if (command == "count" && argc > 2) {
        std::printf("%ld\n",
                    static_cast<long>(SendMessageW(Control(g_found, argv[2]), LVM_GETITEMCOUNT, 0, 0)));
    } else if (command == "progress") {
        HWND bar = Control(g_found, "1025");
        std::printf("%ld %ld %ld\n", static_cast<long>(SendMessageW(bar, PBM_GETPOS, 0, 0)),
                    static_cast<long>(SendMessageW(bar, PBM_GETRANGE, TRUE, 0)),
                    static_cast<long>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0)));
    } else if (command == "items") {
        std::printf("%ld\n", static_cast<long>(SendMessageW(Control(g_found, "1023"), TVM_GETCOUNT, 0, 0)));
    } else if (command == "at" && argc > 2) {
        RECT r{};
        GetWindowRect(Control(g_found, argv[2]), &r);
        const long inside = std::min<long>(8, (r.right - r.left) / 2);
        std::printf("%ld %ld\n", r.left + inside, (r.top + r.bottom) / 2);
    } else if (command == "row" && argc > 3) {
        // Rows of the tree are TVM_GETITEMHEIGHT high from the top of its client area; a root
        // row's picture starts at the left edge, each level is TVM_GETINDENT further in. The
        // point lies on the label, a little after the 16-pixel picture.
        HWND tree = Control(g_found, "1023");
        const int height = static_cast<int>(SendMessageW(tree, TVM_GETITEMHEIGHT, 0, 0));
        const int indent = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0));
        POINT p{std::atoi(argv[3]) * indent + 16 + 12, std::atoi(argv[2]) * height + height / 2};
        ClientToScreen(tree, &p);
        std::printf("%ld %ld\n", p.x, p.y);
    } else if (command == "others") {
        EnumWindows(Other, 0);
    } else if (command == "shot" && argc > 2) {
        return Shot(g_found, argv[2]) ? 0 : 1;
    } else {
        std::fprintf(stderr, "vomarel-winprobe: unknown command %s\n", command.c_str());
        return 1;
    }
    return 0;
}
