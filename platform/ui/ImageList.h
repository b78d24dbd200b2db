// CImageList: a list of small icons addressed by index, shared by tree and list controls.
#pragma once

#include <memory>

#include "platform/ui/Icon.h"

struct ImageListData;

class CImageList {
public:
    CImageList();
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // Makes the list empty with images of cx x cy pixels. `flags` (ILC_COLOR4, ...) and the
    // capacity figures are accepted as given; images are kept at full colour here.
    bool Create(int cx, int cy, unsigned flags, int initial, int grow);
    // Appends an icon; its index, or -1 for a null icon or a list not created.
    int Add(HICON icon);
    int GetImageCount() const;
    int Width() const;
    int Height() const;
    // The icon at `index`, null when out of range.
    HICON GetIcon(int index) const;

private:
    std::unique_ptr<ImageListData> data_;
};
