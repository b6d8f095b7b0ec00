// C++ wrappers of the C structures: CefStructBase owns the strings of the
// structure it derives from and copies them deeply.
#ifndef CEF_INCLUDE_INTERNAL_CEF_TYPES_WRAPPERS_H_
#define CEF_INCLUDE_INTERNAL_CEF_TYPES_WRAPPERS_H_
#pragma once

#include <string.h>

#include "include/internal/cef_string.h"
#include "include/internal/cef_types.h"

template <class traits>
class CefStructBase : public traits::struct_type {
 public:
  typedef typename traits::struct_type struct_type;

  CefStructBase() : attached_to_(NULL) { Init(); }
  virtual ~CefStructBase() {
    // Only clear if not attached to an external structure.
    if (!attached_to_)
      Clear(this);
  }
  CefStructBase(const CefStructBase& r) {
    Init();
    *this = r;
  }
  CefStructBase(const struct_type& r) {
    Init();
    *this = r;
  }

  void Reset() {
    Clear(this);
    Init();
  }

  void AttachTo(struct_type& source) {
    if (!attached_to_)
      Clear(this);
    attached_to_ = &source;
    memcpy(static_cast<struct_type*>(this), &source, sizeof(struct_type));
  }

  void DetachTo(struct_type& target) {
    if (attached_to_ != &target)
      Clear(&target);
    memcpy(&target, static_cast<struct_type*>(this), sizeof(struct_type));
    Init();
  }

  void Set(const struct_type& source, bool copy) {
    traits::set(&source, this, copy);
  }

  CefStructBase& operator=(const CefStructBase& s) {
    return operator=(static_cast<const struct_type&>(s));
  }
  CefStructBase& operator=(const struct_type& s) {
    Set(s, true);
    return *this;
  }

 protected:
  void Init() {
    memset(static_cast<struct_type*>(this), 0, sizeof(struct_type));
    attached_to_ = NULL;
    traits::init(this);
  }

  static void Clear(struct_type* s) { traits::clear(s); }

  struct_type* attached_to_;
};

// Traits for structures of plain values and cef_string_t members: the
// members named by |Strings| are deep-copied (or referenced), the rest is
// copied bytewise.
template <typename T>
struct CefPlainStructTraits {
  typedef T struct_type;
  static inline void init(struct_type* s) {}
  static inline void clear(struct_type* s) {}
  static inline void set(const struct_type* src, struct_type* target, bool) {
    *target = *src;
  }
};

template <typename T, cef_string_t T::*... Strings>
struct CefStringStructTraits {
  typedef T struct_type;
  static inline void init(struct_type* s) {}
  static inline void clear(struct_type* s) {
    int unused[] = {0, (cef_string_clear(&(s->*Strings)), 0)...};
    (void)unused;
  }
  static inline void set(const struct_type* src,
                         struct_type* target,
                         bool copy) {
    if (src == target)
      return;
    clear(target);
    memcpy(target, src, sizeof(struct_type));
    int reset[] = {
        0, (memset(&(target->*Strings), 0, sizeof(cef_string_t)), 0)...};
    int strings[] = {
        0, (cef_string_set((src->*Strings).str, (src->*Strings).length,
                           &(target->*Strings), copy),
            0)...};
    (void)reset;
    (void)strings;
  }
};

// Structures whose first member is their own size.
template <typename Base>
struct CefSizedStructTraits : Base {
  typedef typename Base::struct_type struct_type;
  static inline void init(struct_type* s) { s->size = sizeof(struct_type); }
  static inline void set(const struct_type* src,
                         struct_type* target,
                         bool copy) {
    Base::set(src, target, copy);
    target->size = sizeof(struct_type);
  }
};

typedef CefPlainStructTraits<cef_point_t> CefPointTraits;
class CefPoint : public CefStructBase<CefPointTraits> {
 public:
  typedef CefStructBase<CefPointTraits> parent;
  CefPoint() : parent() {}
  CefPoint(const cef_point_t& r) : parent(r) {}
  CefPoint(const CefPoint& r) : parent(r) {}
  CefPoint(int x, int y) : parent() { Set(x, y); }
  CefPoint& operator=(const CefPoint& r) {
    parent::operator=(r);
    return *this;
  }
  bool IsEmpty() const { return x <= 0 && y <= 0; }
  void Set(int x_val, int y_val) { x = x_val, y = y_val; }
};

inline bool operator==(const CefPoint& a, const CefPoint& b) {
  return a.x == b.x && a.y == b.y;
}
inline bool operator!=(const CefPoint& a, const CefPoint& b) {
  return !(a == b);
}

typedef CefPlainStructTraits<cef_rect_t> CefRectTraits;
class CefRect : public CefStructBase<CefRectTraits> {
 public:
  typedef CefStructBase<CefRectTraits> parent;
  CefRect() : parent() {}
  CefRect(const cef_rect_t& r) : parent(r) {}
  CefRect(const CefRect& r) : parent(r) {}
  CefRect(int x, int y, int width, int height) : parent() {
    Set(x, y, width, height);
  }
  CefRect& operator=(const CefRect& r) {
    parent::operator=(r);
    return *this;
  }
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  void Set(int x_val, int y_val, int width_val, int height_val) {
    x = x_val, y = y_val, width = width_val, height = height_val;
  }
  bool Contains(int point_x, int point_y) const {
    return (point_x >= x) && (point_x < x + width) && (point_y >= y) &&
           (point_y < y + height);
  }
  bool Contains(const CefPoint& point) const {
    return Contains(point.x, point.y);
  }
};

inline bool operator==(const CefRect& a, const CefRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
inline bool operator!=(const CefRect& a, const CefRect& b) {
  return !(a == b);
}

typedef CefPlainStructTraits<cef_size_t> CefSizeTraits;
class CefSize : public CefStructBase<CefSizeTraits> {
 public:
  typedef CefStructBase<CefSizeTraits> parent;
  CefSize() : parent() {}
  CefSize(const cef_size_t& r) : parent(r) {}
  CefSize(const CefSize& r) : parent(r) {}
  CefSize(int width, int height) : parent() { Set(width, height); }
  CefSize& operator=(const CefSize& r) {
    parent::operator=(r);
    return *this;
  }
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  void Set(int width_val, int height_val) {
    width = width_val, height = height_val;
  }
};

typedef CefSizedStructTraits<
    CefStringStructTraits<cef_settings_t,
                          &cef_settings_t::browser_subprocess_path,
                          &cef_settings_t::framework_dir_path,
                          &cef_settings_t::cache_path,
                          &cef_settings_t::user_data_path,
                          &cef_settings_t::user_agent,
                          &cef_settings_t::product_version,
                          &cef_settings_t::locale,
                          &cef_settings_t::log_file,
                          &cef_settings_t::javascript_flags,
                          &cef_settings_t::resources_dir_path,
                          &cef_settings_t::locales_dir_path,
                          &cef_settings_t::accept_language_list>>
    CefSettingsTraits;
typedef CefStructBase<CefSettingsTraits> CefSettings;

typedef CefSizedStructTraits<
    CefStringStructTraits<cef_browser_settings_t,
                          &cef_browser_settings_t::standard_font_family,
                          &cef_browser_settings_t::fixed_font_family,
                          &cef_browser_settings_t::serif_font_family,
                          &cef_browser_settings_t::sans_serif_font_family,
                          &cef_browser_settings_t::cursive_font_family,
                          &cef_browser_settings_t::fantasy_font_family,
                          &cef_browser_settings_t::default_encoding,
                          &cef_browser_settings_t::accept_language_list>>
    CefBrowserSettingsTraits;
typedef CefStructBase<CefBrowserSettingsTraits> CefBrowserSettings;

typedef CefStringStructTraits<cef_urlparts_t,
                              &cef_urlparts_t::spec,
                              &cef_urlparts_t::scheme,
                              &cef_urlparts_t::username,
                              &cef_urlparts_t::password,
                              &cef_urlparts_t::host,
                              &cef_urlparts_t::port,
                              &cef_urlparts_t::origin,
                              &cef_urlparts_t::path,
                              &cef_urlparts_t::query>
    CefURLPartsTraits;
typedef CefStructBase<CefURLPartsTraits> CefURLParts;

typedef CefStringStructTraits<cef_cookie_t,
                              &cef_cookie_t::name,
                              &cef_cookie_t::value,
                              &cef_cookie_t::domain,
                              &cef_cookie_t::path>
    CefCookieTraits;
typedef CefStructBase<CefCookieTraits> CefCookie;

typedef CefPlainStructTraits<cef_time_t> CefTimeTraits;
// A UTC time, convertible to time_t and to seconds since the epoch.
class CefTime : public CefStructBase<CefTimeTraits> {
 public:
  typedef CefStructBase<CefTimeTraits> parent;
  CefTime() : parent() {}
  CefTime(const cef_time_t& r) : parent(r) {}
  CefTime(const CefTime& r) : parent(r) {}
  explicit CefTime(time_t r) : parent() { SetTimeT(r); }
  explicit CefTime(double r) : parent() { SetDoubleT(r); }
  CefTime& operator=(const CefTime& r) {
    parent::operator=(r);
    return *this;
  }

  void SetTimeT(time_t r) { cef_time_from_timet(r, this); }
  time_t GetTimeT() const {
    time_t t = 0;
    cef_time_to_timet(this, &t);
    return t;
  }
  // Seconds since the epoch; 0 stands for "not set".
  void SetDoubleT(double r) { cef_time_from_doublet(r, this); }
  double GetDoubleT() const {
    double t = 0;
    cef_time_to_doublet(this, &t);
    return t;
  }
  void Now() { cef_time_now(this); }
  // Milliseconds from this time to |other| (other minus this).
  long long Delta(const CefTime& other) {
    long long delta = 0;
    cef_time_delta(this, &other, &delta);
    return delta;
  }
};

typedef CefPlainStructTraits<cef_key_event_t> CefKeyEventTraits;
typedef CefStructBase<CefKeyEventTraits> CefKeyEvent;

typedef CefPlainStructTraits<cef_popup_features_t> CefPopupFeaturesTraits;
typedef CefStructBase<CefPopupFeaturesTraits> CefPopupFeatures;

#endif  // CEF_INCLUDE_INTERNAL_CEF_TYPES_WRAPPERS_H_
