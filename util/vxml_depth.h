// How deep TinyXML nests the elements of a text, and how many attributes its
// start tags carry, found without building the tree and without recursion.
// The parser recurses once per element level, so a text nested deeply
// enough exhausts the stack of the thread that parses it; and it compares
// each attribute's name with every one before it in its tag, so that a tag
// of thousands of attributes takes a long time: the XML wrapper measures
// first and refuses such a text.
//
// The measure reads the text exactly as the parser does, with the parser's
// own pieces (white space and byte-order marks, names, attribute values,
// text with its entities and UTF-8 sequences, comments, CDATA, declarations
// and unknown nodes, the encoding a leading mark or a declaration chooses);
// only the walk from an element into its content and out of it is its own.
// Where the parser stops on an error, the measure stops too.
//
// Thread-safe (no state).
#pragma once

#include <tinyxml.h>

namespace VELDRA {

struct XmlShape {
    // The deepest element level the parser reaches (1 for a root element
    // without children, 0 without any element).
    int depth = 0;
    // The most attributes of one start tag it reads.
    int attributes = 0;
};

// The shape of text, measured no further than a depth of depth_limit + 1 or
// attribute_limit + 1 attributes in a tag. text must end in the zero
// padding the parser may step into.
XmlShape MeasureXml(const char* text, TiXmlEncoding encoding, int depth_limit, int attribute_limit);
// The depth alone, counting no further than limit + 1.
int XmlParseDepth(const char* text, TiXmlEncoding encoding, int limit);

}  // namespace VELDRA
