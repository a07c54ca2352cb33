// Injected at the end of a page: reads what the browser made of it and leaves
// the findings as JSON in <script id="probe-result">, for --dump-dom to carry
// out.  window.probeConfig gives the containers to read, the paragraph format
// and the bold element's name.
(function () {
  "use strict";
  var config = window.probeConfig;

  function insideElement(node, container, name) {
    for (var n = node.parentNode; n && n !== container; n = n.parentNode)
      if (n.nodeType === 1 && n.localName === name) return true;
    return false;
  }

  // The DOM text of a block, one bold flag per UTF-16 unit, and its rendered text.
  function readBlock(block, container) {
    var text = "", bold = "";
    var walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.parentNode.localName === "script") continue;
      text += node.data;
      bold += (insideElement(node, container, config.boldTag) ? "1" : "0").repeat(node.data.length);
    }
    return {text: text, bold: bold, visible: block.innerText};
  }

  function readContainer(container) {
    var blocks = config.paragraphFormat === 0
        ? [container]
        : Array.prototype.filter.call(container.children, function (e) { return e.localName === "p"; });
    return {
      paragraphs: blocks.map(function (block) { return readBlock(block, container); }),
      links: Array.prototype.map.call(container.querySelectorAll("a"), function (a) {
        return {text: a.textContent, href: a.getAttribute("href")};
      })
    };
  }

  var containers = config.selector ? document.querySelectorAll(config.selector) : [document.body];
  var result = {
    title: document.title,
    compatMode: document.compatMode,
    characterSet: document.characterSet,
    containers: Array.prototype.map.call(containers, readContainer)
  };
  var out = document.createElement("script");
  out.type = "application/json";
  out.id = "probe-result";
  out.textContent = JSON.stringify(result).replace(/</g, "\\u003c");
  document.body.appendChild(out);
})();
