// Implemented by the client to replace the runtime's localized strings and
// packed resources. All methods may be called on several threads.
#ifndef CEF_INCLUDE_CEF_RESOURCE_BUNDLE_HANDLER_H_
#define CEF_INCLUDE_CEF_RESOURCE_BUNDLE_HANDLER_H_
#pragma once

#include "include/cef_base.h"

class CefResourceBundleHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_scale_factor_t ScaleFactor;

  // Return true after setting |string| to replace the runtime's text.
  virtual bool GetLocalizedString(int string_id, CefString& string) = 0;

  // Return true after pointing |data| at |data_size| bytes that stay valid
  // (and unchanged) for the rest of the process's life.
  virtual bool GetDataResource(int resource_id,
                               void*& data,
                               size_t& data_size) = 0;

  // As GetDataResource, for one scale factor.
  virtual bool GetDataResourceForScale(int resource_id,
                                       ScaleFactor scale_factor,
                                       void*& data,
                                       size_t& data_size) = 0;
};

#endif  // CEF_INCLUDE_CEF_RESOURCE_BUNDLE_HANDLER_H_
