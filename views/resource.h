// The resource numbers of the screens: the form templates, the control ids,
// the private messages and the string numbers of the language library that
// the views use.
#pragma once

#include "platform/wintypes.h"

// Form templates, one per screen.
inline constexpr UINT IDD_MAINMENU_VIEW = 109;
inline constexpr UINT IDD_TARGET_VIEW = 111;
inline constexpr UINT IDD_FORM_113 = 113;
inline constexpr UINT IDD_MAP_VIEW = 115;
inline constexpr UINT IDD_FORM_127 = 127;
inline constexpr UINT IDD_ROUTEMANAGER_VIEW = 131;
inline constexpr UINT IDD_FORM_139 = 139;
inline constexpr UINT IDD_FORM_142 = 142;
inline constexpr UINT IDD_FORM_144 = 144;
inline constexpr UINT IDD_FORM_146 = 146;
inline constexpr UINT IDD_FORM_149 = 149;
inline constexpr UINT kViewTemplateIds[]
    = { IDD_MAINMENU_VIEW, IDD_TARGET_VIEW, IDD_FORM_113, IDD_MAP_VIEW, IDD_FORM_127, IDD_ROUTEMANAGER_VIEW,
          IDD_FORM_139, IDD_FORM_142, IDD_FORM_144, IDD_FORM_146, IDD_FORM_149 };

// Private messages of the map view: a hold on the map completed (lParam the
// point, x low and y high 16 bits), go on after an intermediate destination,
// and the guidance state (wParam the flag), the schematic availability
// (wParam: the second view too), the end of the position, an advice that
// hid or brought back the junction picture and the first fix of a simulated
// drive, handed over from the core's threads.
inline constexpr UINT WM_MAP_HOLD_COMPLETED = 0x404;
inline constexpr UINT WM_MAP_GO_ON = 0x407;
inline constexpr UINT WM_MAP_GUIDANCE_STATE = 0x8110;
inline constexpr UINT WM_MAP_SCHEMATIC = 0x8111;
inline constexpr UINT WM_MAP_POSITION_ENDED = 0x8112;
inline constexpr UINT WM_MAP_PICTURE_CHANGED = 0x8113;
inline constexpr UINT WM_MAP_DRIVE_FIX = 0x8114;

// The template of the progress and wait popups.
inline constexpr UINT IDD_PROGRESS_POPUP = 148;

// Control ids of the shared controls (controls/sharedcontrols.h holds the
// numbers): Back 2, main menu 3, GPS 4, battery 8.

// Strings of the language library.
// The main menu's buttons.
inline constexpr UINT IDS_MENU_TARGET = 3;
inline constexpr UINT IDS_MENU_ROUTE = 4;
inline constexpr UINT IDS_MENU_SHOWMAP = 5;
inline constexpr UINT IDS_MENU_SELECTMAP = 6;
inline constexpr UINT IDS_MENU_CONFIG = 7;
inline constexpr UINT IDS_MENU_QUIT = 8;
// The destination menu's label and buttons.
inline constexpr UINT IDS_TARGET_IN_COUNTRY = 9;
inline constexpr UINT IDS_TARGET_ADDRESS = 10;
inline constexpr UINT IDS_TARGET_POI = 11;
inline constexpr UINT IDS_TARGET_FROM_MAP = 12;
inline constexpr UINT IDS_TARGET_RECENT = 13;
inline constexpr UINT IDS_TARGET_STORED = 14;
inline constexpr UINT IDS_NOT_CHOSEN = 16; // no country chosen yet; a choice button whose field is not set
inline constexpr UINT IDS_ALL_STATES = 323; // after a country: all of its states
inline constexpr UINT IDS_NO_HOME = 108;
inline constexpr UINT IDS_TARGET_UNRESOLVED = 109; // a stored target the map cannot resolve
inline constexpr UINT IDS_MAP_NOT_OPENED = 110;
inline constexpr UINT IDS_NO_PLACE_THERE = 112; // the map screen: a hold on a place without an address
inline constexpr UINT IDS_MAP_CHANGED = 269; // the program ends after it
inline constexpr UINT IDS_START_NOTICE = 270;
inline constexpr UINT IDS_CALC_NO_DETAILS = 46; // the failure point has nothing to show
inline constexpr UINT IDS_CALC_FAILED = 105; // any other failure
inline constexpr UINT IDS_WAIT_FOR_GPS = 238;
// Failures with the failure point as "%s".
inline constexpr UINT IDS_CALC_AT_POINT_5 = 275;
inline constexpr UINT IDS_CALC_AT_POINT_17 = 276;
inline constexpr UINT IDS_CALC_AT_POINT_16 = 277;
inline constexpr UINT IDS_CALC_AT_POINT_13 = 278;
inline constexpr UINT IDS_CALC_AT_POINT_2 = 279;
// The same failures without a failure point.
inline constexpr UINT IDS_CALC_5 = 280;
inline constexpr UINT IDS_CALC_17 = 281;
inline constexpr UINT IDS_CALC_16 = 282;
inline constexpr UINT IDS_CALC_13 = 283;
inline constexpr UINT IDS_CALC_2 = 284;
inline constexpr UINT IDS_STOP_GUIDANCE = 305; // asked by the Destination key while navigating
// The map menu.
inline constexpr UINT IDS_SIMULATION_REFUSED = 111;
inline constexpr UINT IDS_ROAD_BLOCK_SET = 204; // progress caption
inline constexpr UINT IDS_ROAD_BLOCK_LIFT = 285; // progress caption
inline constexpr UINT IDS_SIMULATION_TOO_LONG = 299; // "%s": the longest route's distance
// A road section's line (distance and road) and its detail (line and place).
inline constexpr UINT IDS_ROUTE_LIST_LINE = 239;
inline constexpr UINT IDS_ROUTE_LIST_DETAIL = 240;

// The route manager screen: its controls and strings.
inline constexpr UINT IDC_RM_TOP2 = 1036;
inline constexpr UINT IDC_RM_TOP1 = 1037;
inline constexpr UINT IDC_RM_CENTER = 1072;
inline constexpr UINT IDC_RM_BOTTOM1 = 1040;
inline constexpr UINT IDC_RM_BOTTOM2 = 1041;
inline constexpr UINT IDC_RM_SCROLLUP = 1093;
inline constexpr UINT IDC_RM_SCROLLDOWN = 1094;
inline constexpr UINT IDC_RM_MOVEUP = 1095;
inline constexpr UINT IDC_RM_MOVEDOWN = 1096;
inline constexpr UINT IDC_RM_DELETETARGET = 1092;
inline constexpr UINT IDC_RM_STARTNAVI = 1052;
inline constexpr UINT IDC_RM_SHOWMAP = 1020;
inline constexpr UINT IDC_RM_SAVEROUTE = 1090;
inline constexpr UINT IDC_RM_NEWTARGET = 1088;
inline constexpr UINT IDC_RM_LOADROUTE = 1089;
inline constexpr UINT IDC_RM_CALCROUTE = 1091;
inline constexpr UINT IDS_START_NAVIGATION = 22; // caption of "startnavi"
inline constexpr UINT IDS_SHOW_MAP = 29; // caption of "showmap"
inline constexpr UINT IDS_ROUTE = 31; // the header's first word
inline constexpr UINT IDS_ROUTE_TIME = 32; // the header's word before the time
inline constexpr UINT IDS_ROUTE_NOT_STORED = 116;
inline constexpr UINT IDS_ROUTE_UNREADABLE = 117;
inline constexpr UINT IDS_NO_ROUTE_FILES = 118;
inline constexpr UINT IDS_ROUTE_NAME_TITLE = 206;
inline constexpr UINT IDS_ROUTE_OVERWRITE = 207; // "%s": the route's name
inline constexpr UINT IDS_ROUTE_POINT_NOT_FOUND = 286; // "%s": the point's details

// The address view (template 113) and the destination actions it shares
// with the point-of-interest views.
inline constexpr UINT IDD_ADRESS_VIEW = IDD_FORM_113;
inline constexpr UINT IDC_ADRESS_CITY = 1048;
inline constexpr UINT IDC_ADRESS_STREET = 1049;
inline constexpr UINT IDC_ADRESS_CROSSING = 1068;
inline constexpr UINT IDC_ADRESS_HOUSENUMBER = 1069;
inline constexpr UINT IDC_SHOWINMAP = 1020;
inline constexpr UINT IDC_SAVE_TARGET = 1051;
inline constexpr UINT IDC_STARTNAVI = 1052;
inline constexpr UINT IDS_CITY_LABEL = 17;
inline constexpr UINT IDS_STREET_LABEL = 18;
inline constexpr UINT IDS_CROSSING_LABEL = 19;
inline constexpr UINT IDS_HOUSENUMBER_LABEL = 307;
// The start-navigation caption by the document's target purpose 0 to 3
// (0: IDS_START_NAVIGATION).
inline constexpr UINT IDS_START_ROUTE_POINT = 21;
inline constexpr UINT IDS_START_HOME = 20;
inline constexpr UINT IDS_START_NOW = 23;
inline constexpr UINT IDS_SAVE_TARGET = 30;
inline constexpr UINT IDS_TARGET_INCOMPLETE = 308;

// The preferences screen: its template controls, the ids of the page
// buttons, and the strings of the view and its pages.
inline constexpr UINT IDD_PREFERENCES_VIEW = IDD_FORM_149;
inline constexpr UINT IDC_PREF_SAVE = 1051;
inline constexpr UINT IDC_PREF_PREV = 1107;
inline constexpr UINT IDC_PREF_NEXT = 1108;
inline constexpr UINT IDC_PREF_SELECT = 1109;
inline constexpr UINT IDC_PREF_CANCEL = 1110;
// A page numbers its buttons from here; the view forwards ten of them.
inline constexpr UINT IDC_PAGE_FIRST = 1200;
inline constexpr UINT IDC_PAGE_LAST = 1209;
inline constexpr UINT IDS_PREF_SAVE = 30;
inline constexpr UINT IDS_PREF_CANCEL = 47;
inline constexpr UINT IDS_PREF_YES = 48;
inline constexpr UINT IDS_PREF_NO = 49;
inline constexpr UINT IDS_PREF_ON = 50;
inline constexpr UINT IDS_PREF_OFF = 51;
inline constexpr UINT IDS_ZOOM_OFF = 52; // "autozoom" 3
inline constexpr UINT IDS_ZOOM_MEDIUM = 53; // "autozoom" 1
inline constexpr UINT IDS_ZOOM_LOW = 54; // "autozoom" 2
inline constexpr UINT IDS_ZOOM_HIGH = 55; // "autozoom" 0
inline constexpr UINT IDS_NORTH_UP = 56;
inline constexpr UINT IDS_HEADING_UP = 57;
inline constexpr UINT IDS_LABEL_3DVIEW = 58;
inline constexpr UINT IDS_LABEL_AUTOZOOM = 59;
inline constexpr UINT IDS_LABEL_NORTH = 60;
inline constexpr UINT IDS_LABEL_DISTANCE = 61;
inline constexpr UINT IDS_LABEL_TOOLBAR = 71;
inline constexpr UINT IDS_LABEL_POIS = 73;
inline constexpr UINT IDS_LABEL_STREETNAMES = 74;
inline constexpr UINT IDS_LABEL_COMPDISTANCE = 75;
inline constexpr UINT IDS_LABEL_COMPDURATION = 76;
inline constexpr UINT IDS_LABEL_COMPETA = 77;
inline constexpr UINT IDS_LABEL_NEXTDISTANCE = 78;
inline constexpr UINT IDS_LABEL_NEXTDURATION = 79;
inline constexpr UINT IDS_LABEL_NEXTETA = 80;
inline constexpr UINT IDS_LABEL_DRIVEOVER = 81;
inline constexpr UINT IDS_LABEL_PROFILE = 82;
inline constexpr UINT IDS_PAGE_AUTOMODE = 84;
inline constexpr UINT IDS_PAGE_BRIGHTNESS = 85;
inline constexpr UINT IDS_PAGE_FORMAT = 87;
inline constexpr UINT IDS_PAGE_ROUTING = 90;
inline constexpr UINT IDS_PAGE_SPEEDPROFILE = 92;
inline constexpr UINT IDS_PAGE_VOLUME = 93;
inline constexpr UINT IDS_PAGE_ROUTEINFO = 94;
inline constexpr UINT IDS_PAGE_MAP = 95;
inline constexpr UINT IDS_HOME_NONE = 201; // the home text's first line without a name
inline constexpr UINT IDS_SET_HOME = 202;
inline constexpr UINT IDS_PAGE_HOME = 203;
// The product text: name, version word and number, date and time words, a
// closing line.
inline constexpr UINT IDS_PRODUCT_NAME = 242;
inline constexpr UINT IDS_PRODUCT_VERSION = 243;
inline constexpr UINT IDS_PRODUCT_VERSION_NUMBER = 244;
inline constexpr UINT IDS_PRODUCT_DATE = 245;
inline constexpr UINT IDS_PRODUCT_TIME = 246;
inline constexpr UINT IDS_PRODUCT_CLOSING = 247;
inline constexpr UINT IDS_PAGE_PRODUCTINFO = 248;
inline constexpr UINT IDS_PAGE_TIMEZONE = 313;
inline constexpr UINT IDS_PAGE_CALIBRATION = 316;
// The device pages' captions and labels.
inline constexpr UINT IDS_LABEL_VOLUME = 83;
inline constexpr UINT IDS_LABEL_DARKEN = 252; // its first "*" is dropped
inline constexpr UINT IDS_LABEL_ZONE = 311;
inline constexpr UINT IDS_LABEL_DAYLIGHT = 312;
inline constexpr UINT IDS_SET_CALIBRATION = 317;
inline constexpr UINT IDS_LABEL_BRIGHTNESS_DAY = 324;
inline constexpr UINT IDS_LABEL_BRIGHTNESS_NIGHT = 325;

// The point-of-interest screens: the menu (template 139), the search in the
// whole map (144), near a position (142) and in a city (146).
inline constexpr UINT IDD_POI_MAIN_VIEW = IDD_FORM_139;
inline constexpr UINT IDD_POI_NEAREST_VIEW = IDD_FORM_142;
inline constexpr UINT IDD_POI_NATIONAL_VIEW = IDD_FORM_144;
inline constexpr UINT IDD_POI_OTHER_VIEW = IDD_FORM_146;
inline constexpr UINT IDC_POI_NEAREST = 1099;
inline constexpr UINT IDC_POI_NATIONAL = 1100;
inline constexpr UINT IDC_POI_OTHER = 1101;
inline constexpr UINT IDC_POI_CITY = 1048;
inline constexpr UINT IDC_POI_CATEGORY = 1102;
inline constexpr UINT IDC_POI_SELECT = 1103;
inline constexpr UINT IDC_POI_RADIUS = 1105;
inline constexpr UINT IDC_POI_SUBCATEGORY = 1106;
// Handed over from the position thread: the menu's GPS status (wParam) and
// the nearest search's POI button state (wParam 1 enabled, 0 disabled).
inline constexpr UINT WM_POI_GPS_STATE = 0x8120;
inline constexpr UINT WM_POI_NEAREST_STATE = 0x8121;
inline constexpr UINT IDS_POI_NEAREST = 24;
inline constexpr UINT IDS_POI_NATIONAL = 25;
inline constexpr UINT IDS_POI_OTHER = 26;
inline constexpr UINT IDS_POI_CATEGORY_LABEL = 27;
inline constexpr UINT IDS_POI_RADIUS_LABEL = 28;
// The start caption for target purpose 4 (a search near a map point).
inline constexpr UINT IDS_START_MAP_POINT = 253;
inline constexpr UINT IDS_POI_NO_CATEGORY = 260;

// The route options screen (template 127): its choice buttons, the start
// button (IDC_STARTNAVI) and its strings.
inline constexpr UINT IDD_ROUTEOPTIONS_VIEW = IDD_FORM_127;
inline constexpr UINT IDC_RO_ROUTETYPE = 1080;
inline constexpr UINT IDC_RO_HIGHWAY = 1084;
inline constexpr UINT IDC_RO_FERRY = 1085;
inline constexpr UINT IDC_RO_TOLL = 1086;
// Factor captions: 1.0 (used), 0.05 (avoided), 0.0 (not used).
inline constexpr UINT IDS_FACTOR_USE = 33;
inline constexpr UINT IDS_FACTOR_AVOID = 34;
inline constexpr UINT IDS_FACTOR_NEVER = 35;
inline constexpr UINT IDS_LABEL_HIGHWAY = 36;
inline constexpr UINT IDS_LABEL_FERRY = 37;
inline constexpr UINT IDS_LABEL_TOLL = 38;
inline constexpr UINT IDS_LABEL_ROUTETYPE = 39;
// The route types 1 to 6.
inline constexpr UINT IDS_ROUTETYPE_1 = 40;
inline constexpr UINT IDS_ROUTETYPE_3 = 41;
inline constexpr UINT IDS_ROUTETYPE_2 = 42;
inline constexpr UINT IDS_ROUTETYPE_6 = 43;
inline constexpr UINT IDS_ROUTETYPE_4 = 287;
inline constexpr UINT IDS_ROUTETYPE_5 = 288;
// The start caption during guidance and from the route manager.
inline constexpr UINT IDS_START_RECALCULATE = 44;
inline constexpr UINT IDS_START_CALCULATE = 45;
