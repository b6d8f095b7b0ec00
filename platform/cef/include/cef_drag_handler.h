// Implemented by the client to take part in drag and drop. The drag-data
// family is not part of this layer, so the 3163 methods OnDragEnter and
// OnDraggableRegionsChanged are not declared; the class exists so that
// CefClient::GetDragHandler keeps its type.
#ifndef CEF_INCLUDE_CEF_DRAG_HANDLER_H_
#define CEF_INCLUDE_CEF_DRAG_HANDLER_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"

class CefDragHandler : public virtual CefBaseRefCounted {};

#endif  // CEF_INCLUDE_CEF_DRAG_HANDLER_H_
