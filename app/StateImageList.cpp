// The process-wide state image list.
#include "app/StateImageList.h"

CImageList& TheStateImageList() {
    static CImageList list;
    return list;
}
