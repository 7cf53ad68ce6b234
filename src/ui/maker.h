#pragma once

// The maker's web address, shown by the splash window and, as its site name in capitals,
// in the main window's title bar.
inline constexpr char MakerWebAddress[] = "http://www.veltrano.com";
inline constexpr char MakerSiteName[] = "WWW.VELTRANO.COM";
