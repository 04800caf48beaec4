// A receiving end for bench/uploads.sh that only counts what it is sent, so that it is not what
// sets the figure: the storage and summary routes of the services, answered as the services
// answer them, bodies read and dropped. One process per service; prints its port, then serves.
//   node bench/upload_sink.mjs storage|summary
import { createServer } from "node:http";

const service = process.argv[2];
const server = createServer((req, res) => {
  let bytes = 0;
  req.on("data", (chunk) => (bytes += chunk.length));
  req.on("end", () => {
    const answer = (body) => {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify(body));
    };
    if (service === "storage" && req.method === "POST" && req.url.endsWith("/storage/upload-link")) {
      answer({ data: { link: `http://127.0.0.1:${server.address().port}/signed/1`, fileName: "stored-meeting.mp4" } });
    } else if (service === "storage" && req.method === "PUT") {
      answer({ received: bytes });
    } else if (service === "summary" && req.method === "POST" && req.url.endsWith("/summary")) {
      answer({ data: { statusConvert: { isConverting: true, trackingKey: "track-1" } } });
    } else {
      res.writeHead(404).end();
    }
  });
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
