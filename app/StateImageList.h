// The state image list: one process-wide list of the seven 16 x 16 item-state icons, image k
// being item state k (icon resource 132 + k). Created by the main dialog's initialisation and
// kept until the process ends; the folder tree and the selection list share it.
#pragma once

#include "platform/ui/ImageList.h"

CImageList& TheStateImageList();
