// The console's German and English texts: the message keys (status lines, message box
// titles and bodies, error texts) and the window texts of its windows, filed into the
// translation store. BuildGlobalTexts runs first, BuildConsoleTexts second; each is run
// once per process on a store whose languages "DE" and "EN" are defined. Texts are
// UTF-8 with their line breaks exactly as stored (\r\n, a lone \r in column lists, \n\r
// in some hints) and their trailing blanks.
#pragma once

namespace qep {

class TLanguage;

// The global messages, then the windows FmProxyEinst, FmDatTransVis, FmAufzQepRecWiederg.
void BuildGlobalTexts(TLanguage& store);

// The console messages, then the windows FmMain (controls and context menu), FmConPin,
// FmPinAbfr, FmUbersRemAcc, FmSitzKomm, FmEinrWebKonf, FmLoginRemAcc.
void BuildConsoleTexts(TLanguage& store);

}  // namespace qep
