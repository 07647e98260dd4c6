// The string table: every user-visible text of the model and the workbench, by id. Texts with
// markers ("[%parsename]" …) are filled in by FormatMessage.
#pragma once

namespace document {

enum StringId : int {
    kStrNewGroup = 129,
    kStrNoStartParser = 146,
    kStrUnnamedParser = 147,
    kStrDuplicateParser = 148,
    kStrConditionNone = 149,
    kStrParserNotFound = 162,
    kStrNotConnected = 164,
    kStrParserNameEmpty = 165,
    kStrBuildFailed = 166,
    kStrNewParser = 311,
    kStrBadRegex = 339,

    // Workbench texts.
    kStrXmlOutputCaption = 126,
    kStrProductName = 140,
    kStrDocumentTagEmpty = 155,
    kStrOutputCaption = 157,
    kStrEnvironmentTitle = 175,
    kStrProjectTitle = 179,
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
};

// The text of id, or null when the table has none.
const char16_t* LoadString(int id) noexcept;

}  // namespace document
