/*
 * Hands out the installed picker if there is one, otherwise a single QuickFilePicker created on
 * the first shared() call.
 */
#include "platform/FilePicker.h"

#include "platform/QuickFilePicker.h"

namespace {
FilePicker *installed = nullptr;
} // namespace

FilePicker &FilePicker::shared()
{
    static QuickFilePicker system;
    return installed ? *installed : system;
}

void FilePicker::setShared(FilePicker *picker)
{
    installed = picker;
}
