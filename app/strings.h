// The workbench's string table: window captions, menu-free labels and the messages of the
// run, export and file commands, by id. Ids the table lacks are answered from the model's table
// (check messages, default item names), so one lookup serves every text the workbench shows.
#pragma once

#include <QString>

#include "project/strings.h"

namespace gorva {

enum AppStringId : int {
    kStrXmlOutputCaption = 126,
    kStrProjectRoot = 127,
    kStrEnterName = 131,
    kStrProductName = 140,
    kStrClipboardSaveFailed = 142,
    kStrClipboardLoadFailed = 145,
    kStrDocumentTagEmpty = 155,
    kStrOutputCaption = 157,
    kStrEnvironmentTitle = 175,
    kStrProjectTitle = 179,
    // The property grids' labels, descriptions and options.
    kStrPropNodeGroup = 189,
    kStrPropNodeX = 190,
    kStrPropNodeXDesc = 191,
    kStrPropNodeY = 192,
    kStrPropNodeYDesc = 193,
    kStrPropCommandGroup = 194,
    kStrPropCommand = 195,
    kStrPropCommandDesc = 196,
    kStrPropTagName = 181,
    kStrPropTagNameDesc = 182,
    kStrPropAttrName = 183,
    kStrPropAttrNameDesc = 184,
    kStrPropAttrValue = 185,
    kStrPropAttrValueDesc = 186,
    kStrPropTextAttrName = 187,
    kStrPropTextAttrNameDesc = 188,
    kStrPropLinkGroup = 206,
    kStrPropLinkX = 207,
    kStrPropLinkXDesc = 208,
    kStrPropLinkY = 209,
    kStrPropLinkYDesc = 210,
    kStrPropPriority = 211,
    kStrPropPriorityDesc = 212,
    kStrPropStyle = 213,
    kStrPropStyleDesc = 214,
    kStrPropWidth = 215,
    kStrPropWidthDesc = 216,
    kStrPropAlign = 217,
    kStrPropAlignDesc = 218,
    kStrPropConditionGroup = 219,
    kStrPropCondition = 220,
    kStrPropConditionDesc = 221,
    kStrPropRegex = 222,
    kStrPropRegexDesc = 223,
    kStrPropParserName = 224,
    kStrPropParserNameDesc = 225,
    kStrPropTextAction = 230,
    kStrPropTextActionDesc = 227,
    kStrPropStyles0 = 152,
    kStrPropStyles1 = 153,
    kStrPropAligns0 = 154,
    kStrPropAligns1 = 160,
    kStrPropAligns2 = 161,
    kStrPropConditions1 = 150,
    kStrPropConditions2 = 151,
    kStrPropTextActions0 = 228,
    kStrPropTextActions1 = 229,
    kStrPropTextActions2 = 231,
    kStrOutputTab = 300,
    kStrConfirmSave = 2000,
    kStrErrorCaption = 2001,
    kStrSaveFailed = 2002,
    kStrCannotOpenFile = 2003,
    kStrLoadFailed = 2004,
    kStrExportFailed = 2005,
    kStrNewTitle = 2006,
    kStrBannerCheck = 2010,
    kStrSuccess = 2011,
    kStrBannerRun = 2012,
    kStrCannotReadTestCode = 2013,
    kStrRunPartial = 2014,
    kStrRunFailed = 2015,
    kStrRunOverflow = 2016,
    kStrRunNodeOverflow = 2017,
    kStrRunUnknown = 2018,
    kStrBannerXml = 2019,
    kStrXmlFailed = 2020,
    kStrEditorFailed = 2021,
    kStrRunCancelled = 2022,
    kStrProjectPaneCaption = 2030,
    kStrPropertiesCaption = 2031,
    kStrStandardToolbar = 2032,
    kStrEditToolbar = 2033,
    kStrCustomize = 2034,
    kStrAboutCaption = 2035,
    kStrAboutVersion = 2036,
    kStrParserNameTaken = 2037,
    kStrExplainStartParser = 2040,
    kStrExplainCalledFrom = 2041,
    kStrExplainMore = 2042,
    kStrExplainAtNode = 2043,
    kStrExplainNode = 2044,
    kStrExplainNoMatch = 2045,
    kStrExplainCallFailed = 2046,
    kStrExplainCalling = 2047,
    kStrExplainCall = 2048,
    kStrExplainAlways = 2049,
    // Live runs and the test-text pane.
    kStrLiveSuccess = 2050,  // "%1": milliseconds
    kStrStoppedHere = 2051,  // the XML tree's last item after a run that stopped short
    kStrTestTextCaption = 2052,
    kStrLiveRun = 2053,
};

// The text of id (from this table or the model's), or null when neither has it.
const char16_t* LoadString(int id) noexcept;
// The same as a QString (empty when there is none).
QString Str(int id);

}  // namespace gorva
