/*
 * Reads a query's rows from an XML text: one XPath chooses the row nodes, and one more per field
 * is evaluated relative to each of them. xmlRows parses the document, registers the namespaces,
 * compiles the expressions once and then walks the nodes, turning results into values with
 * valueOf. The libxml2 objects are held by unique_ptr, so an Error thrown midway still frees them.
 */
#include "platform/report/report_xml.h"

#include "platform/data/errors.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cmath>
#include <memory>

namespace platform::report {

namespace {

// The result points into `s`, so it must not outlive that string.
const xmlChar* x(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;
using Context = std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)>;
using Compiled = std::unique_ptr<xmlXPathCompExpr, decltype(&xmlXPathFreeCompExpr)>;
using Object = std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)>;

Compiled compile(const std::string& xpath, const Query& q) {
    Compiled c(xmlXPathCompile(x(xpath)), xmlXPathFreeCompExpr);
    if (!c) throw Error("A consulta \"" + q.name + "\" do relatório tem um XPath inválido: " + xpath);
    return c;
}

// Prefixes are resolved here, not when compiling: an expression with an undeclared prefix passes
// compile and validXPath and fails only at this point.
Object evaluate(const xmlXPathCompExpr* expr, xmlXPathContext* ctx, const std::string& xpath, const Query& q) {
    Object o(xmlXPathCompiledEval(const_cast<xmlXPathCompExpr*>(expr), ctx), xmlXPathFreeObject);
    if (!o)
        throw Error("A consulta \"" + q.name + "\" do relatório não conseguiu avaliar o XPath " + xpath +
                    " (um prefixo sem namespace declarado?).");
    return o;
}

// True becomes "S" and false an empty text. NaN, which number() gives for a missing node, becomes
// a default Value instead of a number. A node set gives the text of its first node in document
// order, or "" when it is empty.
Value valueOf(xmlXPathObject* o) {
    switch (o->type) {
    case XPATH_BOOLEAN: return o->boolval ? Value::ofText("S") : Value::ofText({});
    case XPATH_NUMBER: return std::isnan(o->floatval) ? Value{} : Value::ofNumber(o->floatval);
    default: break;
    }
    xmlChar* s = xmlXPathCastToString(o);
    Value v = Value::ofText(s ? reinterpret_cast<const char*>(s) : "");
    // The cast returns a string that the caller must release with libxml2's own xmlFree.
    xmlFree(s);
    return v;
}

}  // namespace

bool validXPath(const std::string& xpath) {
    xmlXPathCompExpr* c = xmlXPathCompile(x(xpath));
    if (!c) return false;
    xmlXPathFreeCompExpr(c);
    return true;
}

Table xmlRows(const Query& q, const std::string& xml, const std::map<std::string, std::string>& namespaces) {
    // xmlReadMemory takes the size as an int, so a larger text has to be refused before the cast.
    if (xml.size() > static_cast<std::size_t>(INT32_MAX))
        throw Error("O documento " + q.document + " é grande demais.");
    // Declared before the context and the results, which point into its nodes, so that it is
    // destroyed after them.
    Doc doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), q.document.c_str(), nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
            xmlFreeDoc);
    if (!doc) throw Error("O documento " + q.document + " do relatório não é um XML bem formado.");
    Context ctx(xmlXPathNewContext(doc.get()), xmlXPathFreeContext);
    if (!ctx) throw Error("Não foi possível ler o documento " + q.document + " do relatório.");
    for (const auto& [prefix, uri] : namespaces) xmlXPathRegisterNs(ctx.get(), x(prefix), x(uri));

    const Compiled rowsExpr = compile(q.rows, q);
    std::vector<Compiled> fieldExprs;
    Table out;
    // Columns, compiled expressions and q.fields share one index, which the row loop relies on.
    // Compiling up front means a malformed field XPath raises even when no row is found.
    for (const auto& [name, xpath] : q.fields) {
        out.columns.push_back(name);
        fieldExprs.push_back(compile(xpath, q));
    }
    const Object nodes = evaluate(rowsExpr.get(), ctx.get(), q.rows, q);
    // An expression such as count(//item) is valid but gives a number, which has no nodes to walk.
    if (nodes->type != XPATH_NODESET)
        throw Error("O XPath das linhas da consulta \"" + q.name + "\" não escolhe nós: " + q.rows);
    const int count = nodes->nodesetval ? nodes->nodesetval->nodeNr : 0;
    out.rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Moves the context to the row's node, so a relative field path such as "price" is read
        // from that row.
        ctx->node = nodes->nodesetval->nodeTab[i];
        std::vector<Value> row;
        row.reserve(fieldExprs.size());
        for (std::size_t f = 0; f < fieldExprs.size(); ++f)
            row.push_back(valueOf(evaluate(fieldExprs[f].get(), ctx.get(), q.fields[f].second, q).get()));
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace platform::report
