// How deep TinyXML nests the elements of a text, how many attributes its
// start tags carry, how many nodes it keeps and whether it ends in an error,
// found without building the tree and without recursion. The parser recurses
// once per element level, so a text nested deeply enough exhausts the stack
// of the thread that parses it; it compares each attribute's name with every
// one before it in its tag, so that a tag of thousands of attributes takes a
// long time; and each node and attribute costs a few hundred bytes, so that
// a short text of empty elements or comments becomes a tree some 60 times
// its size: the XML wrapper measures first and refuses such a text, and a
// text that is only checked needs no tree at all.
//
// The measure reads the text exactly as the parser does, with the parser's
// own pieces (white space and byte-order marks, names, attribute values,
// text with its entities and UTF-8 sequences, comments, CDATA, declarations
// and unknown nodes, the encoding a leading mark or a declaration chooses);
// only the walk from an element into its content and out of it is its own.
// Where the parser stops on an error, the measure stops too: an element that
// fails is the parser's only error beside a text without any node.
//
// Thread-safe (no state).
#pragma once

#include <tinyxml.h>

#include <limits>

namespace VELDRA {

struct XmlShape {
    // The deepest element level the parser reaches (1 for a root element
    // without children, 0 without any element).
    int depth = 0;
    // The most attributes of one start tag it reads.
    int attributes = 0;
    // The nodes it keeps: elements, text that is not blank, comments, CDATA,
    // declarations and unknown nodes (a DOCTYPE, "<?x?>", "<!x>").
    int nodes = 0;
    // The attributes it keeps, of every start tag together.
    int all_attributes = 0;
    // The elements at the top level.
    int roots = 0;
    // Whether the parser ends in an error, an empty document's included.
    // Known only where no figure passed its limit.
    bool error = false;
};

// The figures of an XmlShape that a text may reach.
struct XmlLimits {
    static constexpr int kNone = std::numeric_limits<int>::max();

    int depth = kNone;
    int attributes = kNone;
    int nodes = kNone;
    int all_attributes = kNone;
};

// The shape of text, measured up to the first figure that passes its limit
// (by one); the others are then what was seen until there. text must end in
// the zero padding the parser may step into.
XmlShape MeasureXml(const char* text, TiXmlEncoding encoding, const XmlLimits& limits);

}  // namespace VELDRA
