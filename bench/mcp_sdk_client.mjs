// The reference TypeScript SDK client doing what bench_mcp_round_trip times
// for Tovira's client: start the server and list its tools, then `count`
// echo calls one after another. Prints JSON: {"startMs": …, "callMs": …}.
// Run by bench_mcp_round_trip; by hand: node bench/mcp_sdk_client.mjs SERVER_JS COUNT
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [server, count] = [process.argv[2], Number(process.argv[3] || 300)];
const begun = performance.now();
const client = new Client({ name: "bench", version: "1" });
await client.connect(new StdioClientTransport({ command: process.execPath, args: [server, "stdio"], stderr: "ignore" }));
await client.listTools();
const startMs = performance.now() - begun;
await client.callTool({ name: "echo", arguments: { message: "calentando" } });
const calls = performance.now();
for (let i = 0; i < count; i++) await client.callTool({ name: "echo", arguments: { message: "hola " + i } });
const callMs = (performance.now() - calls) / count;
await client.close();
console.log(JSON.stringify({ startMs, callMs }));
