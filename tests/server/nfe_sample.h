// A hand-written unsigned export NF-e (layout 4.00) with accents and escaped XML
// metacharacters: valid against the schema once signed.
#pragma once

#include <string_view>

namespace nfetest {

// Must stay equal to the Id attribute inside kSampleNFe, because the signature test expects the
// reference "#" plus this text. After "NFe" come the parts of the access key: 35 for the state,
// 2612 for year and month, the issuer's CNPJ, model 55, series 001, number 000000123, emission
// type 1, the code 12345678 and the check digit 0. A change to one of these elements in the note
// changes the key as well.
inline constexpr std::string_view kSampleNFeId = "NFe35261247352186000101550010000001231123456780";

// The pieces join without a space or line break between them, since whitespace inside infNFe would
// be part of what is signed. The signature tests edit this text by exact match, for instance
// "<nNF>123</nNF>", "Müller" or the first "<vProd>1234.56</vProd>", which is the item's and not
// the total's, so those strings have to survive an edit here. Signing adds the Signature element
// between </infNFe> and </NFe>.
inline constexpr std::string_view kSampleNFe =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<NFe xmlns="http://www.portalfiscal.inf.br/nfe"><infNFe versao="4.00" Id="NFe35261247352186000101550010000001231123456780">)"
    R"(<ide><cUF>35</cUF><cNF>12345678</cNF><natOp>Exportação de mercadorias</natOp><mod>55</mod><serie>1</serie>)"
    R"(<nNF>123</nNF><dhEmi>2026-12-18T10:00:00-03:00</dhEmi><tpNF>1</tpNF><idDest>3</idDest><cMunFG>3550308</cMunFG>)"
    R"(<tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>0</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>0</indFinal>)"
    R"(<indPres>9</indPres><procEmi>0</procEmi><verProc>invoice 1.0</verProc></ide>)"
    R"(<emit><CNPJ>47352186000101</CNPJ><xNome>Exportadora Vale Verde S.A. &amp; Cia &lt;teste&gt;</xNome>)"
    R"(<enderEmit><xLgr>Av. Paulista</xLgr><nro>1842</nro><xBairro>Bela Vista</xBairro><cMun>3550308</cMun>)"
    R"(<xMun>São Paulo</xMun><UF>SP</UF><CEP>01310200</CEP><cPais>1058</cPais><xPais>Brasil</xPais></enderEmit>)"
    R"(<IE>110042490114</IE><CRT>3</CRT></emit>)"
    R"(<dest><idEstrangeiro>DE123456789</idEstrangeiro><xNome>Müller Import GmbH</xNome><enderDest>)"
    R"(<xLgr>Hafenstraße</xLgr><nro>12</nro><xBairro>Altstadt</xBairro><cMun>9999999</cMun><xMun>EXTERIOR</xMun>)"
    R"(<UF>EX</UF><cPais>0230</cPais><xPais>Alemanha</xPais></enderDest><indIEDest>9</indIEDest></dest>)"
    R"(<det nItem="1"><prod><cProd>0001</cProd><cEAN>SEM GTIN</cEAN><xProd>Café verde em grãos</xProd>)"
    R"(<NCM>09011110</NCM><CFOP>7101</CFOP><uCom>SC</uCom><qCom>1.0000</qCom><vUnCom>1234.5600000000</vUnCom>)"
    R"(<vProd>1234.56</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>SC</uTrib><qTrib>1.0000</qTrib>)"
    R"(<vUnTrib>1234.5600000000</vUnTrib><indTot>1</indTot></prod><imposto><ICMS><ICMS40><orig>0</orig><CST>41</CST>)"
    R"(</ICMS40></ICMS><IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI><PIS><PISNT><CST>08</CST></PISNT></PIS>)"
    R"(<COFINS><COFINSNT><CST>08</CST></COFINSNT></COFINS></imposto></det>)"
    R"(<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP>)"
    R"(<vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>1234.56</vProd>)"
    R"(<vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</vIPI>)"
    R"(<vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro><vNF>1234.56</vNF>)"
    R"(</ICMSTot></total><transp><modFrete>9</modFrete></transp><pag><detPag><tPag>90</tPag><vPag>0.00</vPag>)"
    R"(</detPag></pag><infAdic><infCpl>Mercadoria destinada à exportação &amp; "teste"</infCpl></infAdic>)"
    R"(<exporta><UFSaidaPais>SP</UFSaidaPais><xLocExporta>Porto de Santos</xLocExporta></exporta></infNFe></NFe>)";

}  // namespace nfetest
